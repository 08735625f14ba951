#include "apps/client/platform/windows_vpn_platform.h"

#include <gtest/gtest.h>

#include "engine/calls/channel_errors.h"
#include "apps/client/platform/testing/fake_host.h"
#include "apps/client/platform/windows_system_event_service.h"
#include "core/app_core/async/spawn.h"
#include "core/app_core/failures.h"
#include "core/app_core/testing/run_sync.h"
#include "engine/qt/in_process_channel_pair.h"

namespace orvanel {
namespace {

using Answer = testing::FakeHost::Answer;
using testing::FakeHost;
using testing::runSync;
using testing::waitUntil;

using testing::failureOf;

class VpnPlatformTest : public ::testing::Test {
protected:
    engine::InProcessChannelPair pair;
    FakeHost host{pair.host()};
    WindowsVpnPlatform platform{pair.application()};
};

TEST(ConnectionTextsTest, StatusAndSystemEventTexts) {
    const std::pair<const char*, ConnectionStatus> statuses[] = {
        {"connecting", ConnectionStatus::connecting},
        {"reasserting", ConnectionStatus::connecting},
        {"connected", ConnectionStatus::connected},
        {"disconnecting", ConnectionStatus::disconnecting},
        {"invalid", ConnectionStatus::error},
        {"error", ConnectionStatus::error},
        {"disconnected", ConnectionStatus::disconnected},
        {"Connected", ConnectionStatus::disconnected},
        {"", ConnectionStatus::disconnected},
        {"connected ", ConnectionStatus::disconnected},
    };
    for (const auto& [text, status] : statuses) EXPECT_EQ(parseStatus(text), status) << text;

    EXPECT_EQ(parseSystemEvent("networkUnavailable"), SystemEvent::networkUnavailable);
    EXPECT_EQ(parseSystemEvent("wake"), SystemEvent::wake);
    EXPECT_EQ(parseSystemEvent("Wake"), std::nullopt);
    EXPECT_EQ(parseSystemEvent("hibernate"), std::nullopt);
    EXPECT_EQ(toString(SystemEvent::networkAvailable), "SystemEvent.networkAvailable");
}

TEST_F(VpnPlatformTest, StatusAnswers) {
    struct Case {
        Answer answer;
        std::optional<ConnectionStatus> status;  // nothing: CoreStartFailed
    };
    const Case cases[] = {
        {Answer::success(), ConnectionStatus::disconnected},
        {Answer::success("reasserting"), ConnectionStatus::connecting},
        {Answer::success("invalid"), ConnectionStatus::error},
        {Answer::success("Connected"), ConnectionStatus::disconnected},
        {Answer::success("connected"), ConnectionStatus::connected},
        {Answer::failure("storage_failure", "odd"), std::nullopt},
        {Answer::notImplemented(), std::nullopt},
    };
    for (const Case& c : cases) {
        host.script(FakeHost::kVpn, "status", c.answer);
        if (c.status) {
            EXPECT_EQ(runSync(platform.status()), *c.status);
        } else {
            const auto failure = failureOf(platform.status());
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kindName(), "CoreStartFailed");
            EXPECT_TRUE(std::holds_alternative<OpaqueCause>(failure->cause()));
        }
    }
    // Another kind of answer is not translated.
    host.script(FakeHost::kVpn, "status", Answer::success(std::int32_t(7)));
    EXPECT_THROW(runSync(platform.status()), UnexpectedChannelValue);
    // Unscripted, the host answers its current status.
    host.clearScripts();
    EXPECT_EQ(runSync(platform.status()), ConnectionStatus::disconnected);
}

TEST_F(VpnPlatformTest, ChannelErrorTranslation) {
    struct Row {
        Answer answer;
        const char* stopKind;   // disconnect, repair
        const char* startKind;  // prepare, connect
    };
    const Row rows[] = {
        {Answer::failure("permission_denied", "no"), "VpnPermissionDenied", "VpnPermissionDenied"},
        {Answer::failure("configuration_disabled", "no"), "VpnPermissionDenied", "VpnPermissionDenied"},
        {Answer::failure("system_proxy_failure", "restore failed"), "DisconnectFailed", "SystemProxyFailed"},
        {Answer::failure("proxy_port_in_use", "port"), "ProxyPortInUse", "ProxyPortInUse"},
        {Answer::failure("operation_in_progress", "Another proxy operation is still running."),
         "DisconnectFailed", "CoreStartFailed"},
        {Answer::failure("tun_prepare_failed", "declined"), "DisconnectFailed", "CoreStartFailed"},
        {Answer::failure("core_start_failed", "exited"), "DisconnectFailed", "CoreStartFailed"},
        {Answer::failure("Proxy_Port_In_Use", "case"), "DisconnectFailed", "CoreStartFailed"},
        {Answer::notImplemented(), "DisconnectFailed", "CoreStartFailed"},
    };
    for (const Row& row : rows) {
        for (const char* method : {"prepare", "connect", "disconnect", "repair"}) {
            const bool stop = std::string(method) == "disconnect" || std::string(method) == "repair";
            SCOPED_TRACE(std::string(method) + " answered " +
                         (row.answer.error.code.empty() ? "not-implemented" : row.answer.error.code));
            host.script(FakeHost::kVpn, method, row.answer);
            std::shared_ptr<const AppFailure> failure;
            if (std::string(method) == "prepare") failure = failureOf(platform.prepare());
            if (std::string(method) == "connect")
                failure = failureOf(platform.connect(CaptureMode::tun, "{}"));
            if (std::string(method) == "disconnect") failure = failureOf(platform.disconnect());
            if (std::string(method) == "repair") failure = failureOf(platform.repair());
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kindName(), stop ? row.stopKind : row.startKind);
            const auto& cause = std::get<OpaqueCause>(failure->cause());
            if (row.answer.kind == Answer::Kind::error) {
                EXPECT_EQ(cause.kind, "PlatformChannelError");
                EXPECT_EQ(cause.text, row.answer.error.code + ": " + row.answer.error.message);
            } else {
                EXPECT_EQ(cause.kind, "ChannelNotImplemented");
            }
        }
    }
}

TEST_F(VpnPlatformTest, ConnectChecksLocallyFirst) {
    const std::string prefix = R"({"pad":")";
    const std::string largest =
        prefix + std::string(WindowsVpnPlatform::kConfigurationLimit - prefix.size() - 2, 'x') + "\"}";
    ASSERT_EQ(largest.size(), 4'194'304u);
    runSync(platform.connect(CaptureMode::systemProxy, largest));
    ASSERT_EQ(host.methods(FakeHost::kVpn), std::vector<std::string>{"connect"});
    const engine::ValueMap* arguments = host.calls().back().arguments.map();
    ASSERT_TRUE(arguments);
    ASSERT_EQ(arguments->size(), 2u);
    EXPECT_EQ(arguments->begin()->first, "runtimeConfiguration");
    EXPECT_EQ(*arguments->begin()->second.string(), largest);
    EXPECT_EQ(*arguments->find("captureMode")->string(), "systemProxy");
    host.clearCalls();

    // One byte more: refused without a cause, nothing sent.
    const std::string tooLarge = largest.substr(0, largest.size() - 1) + " }";
    auto failure = failureOf(platform.connect(CaptureMode::tun, tooLarge));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kindName(), "NodeConfigurationInvalid");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(failure->cause()));

    for (const char* notObject : {"[]", "null", "{\"a\":", "{\"a\":\"\xff\"}"}) {
        failure = failureOf(platform.connect(CaptureMode::tun, notObject));
        ASSERT_TRUE(failure) << notObject;
        EXPECT_EQ(failure->kindName(), "NodeConfigurationInvalid");
        EXPECT_EQ(std::get<OpaqueCause>(failure->cause()).kind, "FormatError");
    }
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(VpnPlatformTest, HostWithoutHandler) {
    host.removeHandler(FakeHost::kVpn);
    EXPECT_EQ(failureOf(platform.status())->kindName(), "CoreStartFailed");
    EXPECT_EQ(failureOf(platform.connect(CaptureMode::systemProxy, "{}"))->kindName(), "CoreStartFailed");
    EXPECT_EQ(failureOf(platform.disconnect())->kindName(), "DisconnectFailed");
}

TEST_F(VpnPlatformTest, StatusEventsArriveBeforeTheAnswer) {
    std::vector<ConnectionStatus> seen;
    auto subscription = platform.statusStream([&](ConnectionStatus s) { seen.push_back(s); });
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));  // the current status on listen
    EXPECT_EQ(seen[0], ConnectionStatus::disconnected);

    runSync(platform.connect(CaptureMode::systemProxy, "{}"));
    EXPECT_EQ(seen,
              (std::vector<ConnectionStatus>{ConnectionStatus::disconnected, ConnectionStatus::connecting,
                                             ConnectionStatus::connected}));
    seen.clear();
    runSync(platform.disconnect());
    EXPECT_EQ(seen, (std::vector<ConnectionStatus>{ConnectionStatus::disconnecting,
                                                   ConnectionStatus::disconnected}));
    seen.clear();
    host.script(FakeHost::kVpn, "connect",
                Answer::failure("core_start_failed", "exited", std::chrono::milliseconds(5)));
    EXPECT_THROW(runSync(platform.connect(CaptureMode::tun, "{}")), CoreStartFailed);
    EXPECT_EQ(seen, (std::vector<ConnectionStatus>{ConnectionStatus::connecting, ConnectionStatus::error}));
}

TEST_F(VpnPlatformTest, AHeldOperationWaitsForItsGate) {
    std::vector<ConnectionStatus> seen;
    auto subscription = platform.statusStream([&](ConnectionStatus s) { seen.push_back(s); });
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    auto gate = std::make_shared<testing::Gate>();
    host.script(FakeHost::kVpn, "connect", Answer::success().heldBy(gate));
    bool done = false;
    spawn([](WindowsVpnPlatform& platform, bool& done) -> QCoro::Task<void> {
        const std::string document = "{}";
        co_await platform.connect(CaptureMode::systemProxy, document);
        done = true;
    }(platform, done));
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.back(), ConnectionStatus::connecting);
    EXPECT_TRUE(host.vpnBusy());
    EXPECT_FALSE(done);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(seen.back(), ConnectionStatus::connected);
}

TEST_F(VpnPlatformTest, StreamsShareOneListenerAndGoOnAfterErrors) {
    std::vector<std::string> first;
    std::vector<std::string> second;
    auto record = [](std::vector<std::string>& into) {
        return std::make_pair([&into](ConnectionStatus s) { into.push_back(toString(s)); },
                              [&into](std::exception_ptr error) {
                                  try {
                                      std::rethrow_exception(error);
                                  } catch (const UnexpectedChannelValue&) {
                                      into.push_back("type error");
                                  } catch (const PlatformChannelError& e) {
                                      into.push_back(std::string("stream error ") + e.code());
                                  }
                              });
    };
    auto [onFirst, onFirstError] = record(first);
    auto [onSecond, onSecondError] = record(second);
    auto a = platform.statusStream(onFirst, onFirstError);
    auto b = platform.statusStream(onSecond, onSecondError);
    ASSERT_TRUE(waitUntil([&] { return first.size() == 1; }));
    host.sendEvent(FakeHost::kVpnStatus, std::int32_t(3));
    host.sendStreamError(FakeHost::kVpnStatus, "broken", "sink failed");
    host.setVpnStatus("connected");
    ASSERT_TRUE(waitUntil([&] { return first.size() == 4; }));
    EXPECT_EQ(first, (std::vector<std::string>{"ConnectionStatus.disconnected", "type error",
                                               "stream error broken", "ConnectionStatus.connected"}));
    EXPECT_EQ(second, first);
    EXPECT_EQ(host.methods(FakeHost::kVpnStatus), std::vector<std::string>{"listen"});

    a.cancel();
    host.setVpnStatus("disconnected");
    ASSERT_TRUE(waitUntil([&] { return second.size() == 5; }));
    EXPECT_EQ(first.size(), 4u);
    b.cancel();
    ASSERT_TRUE(waitUntil([&] { return !host.listening(FakeHost::kVpnStatus); }));
    EXPECT_EQ(host.methods(FakeHost::kVpnStatus), (std::vector<std::string>{"listen", "cancel"}));
}

// Every subscription starts with the current status, also one that joins after the shared
// "listen" was answered; the host still sees one listener.
TEST_F(VpnPlatformTest, ALateSubscriberStillLearnsTheCurrentStatus) {
    std::vector<ConnectionStatus> first;
    std::vector<ConnectionStatus> second;
    std::vector<ConnectionStatus> third;
    auto a = platform.statusStream([&](ConnectionStatus s) { first.push_back(s); });
    ASSERT_TRUE(waitUntil([&] { return first.size() == 1; }));
    host.setVpnStatus("connected");
    ASSERT_TRUE(waitUntil([&] { return first.size() == 2; }));

    auto b = platform.statusStream([&](ConnectionStatus s) { second.push_back(s); });
    EXPECT_TRUE(second.empty());  // never inside the subscription itself
    ASSERT_TRUE(waitUntil([&] { return second.size() == 1; }));
    EXPECT_EQ(second, std::vector<ConnectionStatus>{ConnectionStatus::connected});

    // A change already on its way reaches the newcomer first and is all it gets.
    host.setVpnStatus("disconnecting");
    auto c = platform.statusStream([&](ConnectionStatus s) { third.push_back(s); });
    ASSERT_TRUE(waitUntil([&] { return first.size() == 3 && second.size() == 2 && !third.empty(); }));
    runSync(platform.status());  // lets a stray hand-over show itself
    EXPECT_EQ(third, std::vector<ConnectionStatus>{ConnectionStatus::disconnecting});
    EXPECT_EQ(first,
              (std::vector<ConnectionStatus>{ConnectionStatus::disconnected, ConnectionStatus::connected,
                                             ConnectionStatus::disconnecting}));
    EXPECT_EQ(host.methods(FakeHost::kVpnStatus), std::vector<std::string>{"listen"});

    // Once everyone has left, the next subscribers listen afresh: what the old "listen"
    // delivered is not handed over again.
    a.cancel();
    b.cancel();
    c.cancel();
    ASSERT_TRUE(waitUntil([&] { return !host.listening(FakeHost::kVpnStatus); }));
    host.setVpnStatus("disconnected");
    std::vector<ConnectionStatus> fourth;
    std::vector<ConnectionStatus> fifth;
    auto d = platform.statusStream([&](ConnectionStatus s) { fourth.push_back(s); });
    auto e = platform.statusStream([&](ConnectionStatus s) { fifth.push_back(s); });
    ASSERT_TRUE(waitUntil([&] { return !fourth.empty() && !fifth.empty(); }));
    runSync(platform.status());
    EXPECT_EQ(fourth, std::vector<ConnectionStatus>{ConnectionStatus::disconnected});
    EXPECT_EQ(fifth, fourth);
    EXPECT_EQ(host.methods(FakeHost::kVpnStatus), (std::vector<std::string>{"listen", "cancel", "listen"}));
}

TEST(SystemEventServiceTest, UnknownTextsAreDroppedAndTheStreamGoesOn) {
    engine::InProcessChannelPair pair;
    FakeHost host{pair.host()};
    WindowsSystemEventService service{pair.application()};
    std::vector<std::string> seen;
    auto subscription = service.events([&](SystemEvent e) { seen.push_back(toString(e)); },
                                       [&](std::exception_ptr) { seen.push_back("error"); });
    ASSERT_TRUE(waitUntil([&] { return host.listening(FakeHost::kSystemEvents); }));
    host.sendEvent(FakeHost::kSystemEvents, "hibernate");
    host.sendEvent(FakeHost::kSystemEvents, engine::Value(true));
    host.sendEvent(FakeHost::kSystemEvents, "wake");
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"error", "SystemEvent.wake"}));

    // Events are happenings, not a state: a later subscriber gets only what comes next.
    std::vector<std::string> later;
    auto second = service.events([&](SystemEvent e) { later.push_back(toString(e)); });
    host.sendEvent(FakeHost::kSystemEvents, "sleep");
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(later, std::vector<std::string>{"SystemEvent.sleep"});
}

}  // namespace
}  // namespace orvanel
