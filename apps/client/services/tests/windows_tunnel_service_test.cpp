#include "apps/client/services/windows_tunnel_service.h"

#include <gtest/gtest.h>

#include "apps/client/platform/testing/fake_host.h"
#include "apps/client/platform/testing/fake_vpn_platform.h"
#include "apps/client/platform/windows_vpn_platform.h"
#include "core/app_core/async/with_timeout.h"
#include "core/app_core/failures.h"
#include "core/app_core/json.h"
#include "core/app_core/testing/run_sync.h"
#include "core/config_generator/testing/sample_lease.h"
#include "core/config_generator/xray_contract.h"
#include "engine/qt/in_process_channel_pair.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using testing::FakeVpnPlatform;
using testing::runSync;
using testing::waitUntil;

const Instant kNow = *parseIso8601("2026-06-01T12:00:00Z");
constexpr TunnelTimings kFast{.connectTimeout = 40ms, .stopTimeout = 40ms, .statusConfirmTimeout = 20ms};
constexpr auto kLate = 120ms;

VlessNodeLease lease(Instant expiresAt = kNow + 60s) {
    return testing::sampleLease(expiresAt, "东京 01 \"fast\"");
}

using testing::failureOf;

bool hasTimeoutCause(const AppFailure& failure) {
    const auto* cause = std::get_if<OpaqueCause>(&failure.cause());
    return cause != nullptr && cause->text == WaitTimeout().what();
}

class TunnelServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeVpnPlatform> platform = std::make_shared<FakeVpnPlatform>();
    WindowsTunnelService service{platform, XrayConfigGenerator{}, [] { return kNow; }, kFast};

    void answer(const std::string& operation, std::chrono::milliseconds delay,
                std::exception_ptr failure = {}) {
        platform->answer(operation, {delay, std::move(failure)});
    }
};

TEST_F(TunnelServiceTest, TunTextCarriesTheAdapterSettings) {
    const std::string text = service.tunConfiguration(RoutingMode::rule, lease(), kNow);
    for (auto fragment : xray::kTunRequiredFragments)
        EXPECT_NE(text.find(fragment), std::string::npos) << fragment;
    for (auto fragment : xray::kTunForbiddenFragments)
        EXPECT_EQ(text.find(fragment), std::string::npos) << fragment;
    EXPECT_NE(text.find(R"("settings":{"name":"Orvanel","mtu":1500,"desc":"Orvanel",)"
                        R"("gateway":["198.18.0.1/30","fdfe:dcba:9876::1/126"],"dns":["1.1.1.1","8.8.8.8"],)"
                        R"("autoSystemRoutingTable":["0.0.0.0/0","::/0"],"autoOutboundsInterface":"auto"})"),
              std::string::npos);

    // No white space outside string values.
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (inString && text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            inString = !inString;
        } else if (!inString) {
            EXPECT_FALSE(text[i] == ' ' || text[i] == '\n' || text[i] == '\t' || text[i] == '\r') << i;
        }
    }

    // The adapter's resolvers are the document's DNS-over-HTTPS servers, in order.
    const auto document = parseJson(text);
    ASSERT_TRUE(document);
    const auto& servers = (*document)["dns"]["servers"];
    const auto& adapterDns = (*document)["inbounds"][0]["settings"]["dns"];
    ASSERT_EQ(servers.size(), adapterDns.size());
    for (std::size_t i = 0; i < servers.size(); ++i) {
        EXPECT_EQ(servers[i].get<std::string>(),
                  "https://" + adapterDns[i].get<std::string>() + "/dns-query");
    }
}

TEST_F(TunnelServiceTest, ConnectSendsTheModesDocument) {
    runSync(service.connect(CaptureMode::systemProxy, RoutingMode::global, lease()));
    runSync(service.connect(CaptureMode::tun, RoutingMode::rule, lease()));
    EXPECT_EQ(platform->calls, (std::vector<std::string>{"connect systemProxy", "prepare", "connect tun"}));
    EXPECT_EQ(platform->configurations.at(0),
              XrayConfigGenerator{}.generateSystemProxyConfig(RoutingMode::global, lease(), kNow));
    EXPECT_EQ(platform->configurations.at(1), service.tunConfiguration(RoutingMode::rule, lease(), kNow));
}

TEST_F(TunnelServiceTest, ConnectFailuresBeforeTheHostCall) {
    // An unusable node sends nothing.
    EXPECT_THROW(runSync(service.connect(CaptureMode::tun, RoutingMode::rule, lease(kNow))),
                 NodeConfigurationInvalid);
    EXPECT_TRUE(platform->calls.empty());

    // A failing prepare ends the connect unchanged, without a limit of its own.
    answer("prepare", kFast.connectTimeout * 2,
           std::make_exception_ptr(CoreStartFailed(OpaqueCause{"x", "prep"})));
    const auto failure = failureOf(service.connect(CaptureMode::tun, RoutingMode::rule, lease()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), "core_start_failed");
    EXPECT_EQ(std::get<OpaqueCause>(failure->cause()).text, "prep");
    EXPECT_EQ(platform->calls, std::vector<std::string>{"prepare"});
}

TEST_F(TunnelServiceTest, ConnectTimeOutRepairsOnceAndDropsTheLateSuccess) {
    answer("connect", kLate);
    const auto failure = failureOf(service.connect(CaptureMode::systemProxy, RoutingMode::rule, lease()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kindName(), "CoreStartFailed");
    EXPECT_TRUE(hasTimeoutCause(*failure));
    EXPECT_EQ(platform->calls, (std::vector<std::string>{"connect systemProxy", "repair"}));
    // The late answer arrives and goes nowhere.
    EXPECT_TRUE(waitUntil([&] { return platform->finished == 2; }));

    // A repair that fails or outlasts its own limit changes nothing.
    for (auto repairDelay : {0ms, kLate}) {
        platform->calls.clear();
        platform->finished = 0;
        answer("repair", repairDelay, std::make_exception_ptr(DisconnectFailed()));
        const auto again = failureOf(service.connect(CaptureMode::systemProxy, RoutingMode::rule, lease()));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->kindName(), "CoreStartFailed");
        EXPECT_TRUE(hasTimeoutCause(*again));
        EXPECT_TRUE(waitUntil([&] { return platform->finished == 2; }));
    }

    // A failure within the limit passes unchanged, with no repair.
    platform->calls.clear();
    answer("connect", 0ms, std::make_exception_ptr(SystemProxyFailed()));
    EXPECT_THROW(runSync(service.connect(CaptureMode::systemProxy, RoutingMode::rule, lease())),
                 SystemProxyFailed);
    EXPECT_EQ(platform->calls, std::vector<std::string>{"connect systemProxy"});
}

TEST_F(TunnelServiceTest, DisconnectTable) {
    struct Case {
        const char* name;
        std::chrono::milliseconds disconnectDelay;
        std::exception_ptr disconnectFailure;
        std::chrono::milliseconds statusDelay;
        std::exception_ptr statusFailure;
        ConnectionStatus status;
        const char* expectedKind;  // nullptr: success
        bool timeoutCause;
        std::vector<std::string> calls;
    };
    const auto refused =
        std::make_exception_ptr(DisconnectFailed(OpaqueCause{"ChannelError", "operation_in_progress"}));
    const auto statusBroken = std::make_exception_ptr(CoreStartFailed());
    const Case cases[] = {
        {"confirmed",
         0ms,
         {},
         0ms,
         {},
         ConnectionStatus::disconnected,
         nullptr,
         false,
         {"disconnect", "status"}},
        {"status error",
         0ms,
         {},
         0ms,
         {},
         ConnectionStatus::error,
         "DisconnectFailed",
         false,
         {"disconnect", "status"}},
        {"status slow",
         0ms,
         {},
         kLate,
         {},
         ConnectionStatus::disconnected,
         "DisconnectFailed",
         true,
         {"disconnect", "status"}},
        {"disconnect slow",
         kLate,
         {},
         0ms,
         {},
         ConnectionStatus::disconnected,
         "DisconnectFailed",
         true,
         {"disconnect"}},
        {"disconnect refused",
         0ms,
         refused,
         0ms,
         {},
         ConnectionStatus::disconnected,
         "DisconnectFailed",
         false,
         {"disconnect"}},
        {"status fails",
         0ms,
         {},
         0ms,
         statusBroken,
         ConnectionStatus::disconnected,
         "CoreStartFailed",
         false,
         {"disconnect", "status"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform->calls.clear();
        platform->finished = 0;
        answer("disconnect", c.disconnectDelay, c.disconnectFailure);
        answer("status", c.statusDelay, c.statusFailure);
        platform->currentStatus = c.status;
        const auto failure = failureOf(service.disconnect());
        if (c.expectedKind == nullptr) {
            EXPECT_EQ(failure, nullptr);
        } else {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kindName(), c.expectedKind);
            EXPECT_EQ(hasTimeoutCause(*failure), c.timeoutCause);
            if (c.disconnectFailure == refused) {
                EXPECT_EQ(std::get<OpaqueCause>(failure->cause()).kind, "ChannelError");
            }
        }
        EXPECT_EQ(platform->calls, c.calls);
        EXPECT_TRUE(waitUntil([&] { return platform->finished == int(c.calls.size()); }));
    }
}

TEST_F(TunnelServiceTest, RepairTable) {
    platform->currentStatus = ConnectionStatus::error;
    runSync(service.repair());
    EXPECT_EQ(platform->calls, std::vector<std::string>{"repair"});

    answer("repair", kLate);
    const auto failure = failureOf(service.repair());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kindName(), "DisconnectFailed");
    EXPECT_TRUE(hasTimeoutCause(*failure));
    EXPECT_TRUE(waitUntil([&] { return platform->finished == 2; }));

    answer("repair", 0ms, std::make_exception_ptr(DisconnectFailed()));
    EXPECT_THROW(runSync(service.repair()), DisconnectFailed);
}

TEST_F(TunnelServiceTest, StatusAndStreamAreThePlatforms) {
    platform->currentStatus = ConnectionStatus::connected;
    EXPECT_EQ(runSync(service.status()), ConnectionStatus::connected);
    std::vector<ConnectionStatus> seen;
    auto subscription = service.statusStream([&](ConnectionStatus s) { seen.push_back(s); });
    platform->emitStatus(ConnectionStatus::disconnecting);
    subscription.cancel();
    platform->emitStatus(ConnectionStatus::disconnected);
    EXPECT_EQ(seen, std::vector<ConnectionStatus>{ConnectionStatus::disconnecting});
    EXPECT_EQ(platform->listeners(), 0u);
}

// The real platform client over the channel, against a host that keeps the host's rules.
TEST(TunnelOverHostChannelTest, ConnectTimeOutThenLateConnection) {
    engine::InProcessChannelPair pair;
    testing::FakeHost host{pair.host()};
    WindowsTunnelService service{std::make_shared<WindowsVpnPlatform>(pair.application()),
                                 XrayConfigGenerator{}, [] { return kNow; }, kFast};
    std::vector<ConnectionStatus> seen;
    auto subscription = service.statusStream([&](ConnectionStatus s) { seen.push_back(s); });

    host.script(testing::FakeHost::kVpn, "connect", testing::FakeHost::Answer::success({}, kLate));
    const auto failure = failureOf(service.connect(CaptureMode::tun, RoutingMode::rule, lease()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kindName(), "CoreStartFailed");
    EXPECT_TRUE(hasTimeoutCause(*failure));
    // The clean-up repair met the running connect and was refused; the late connection is
    // reported by the stream for the controller to take down.
    EXPECT_EQ(host.methods(testing::FakeHost::kVpn),
              (std::vector<std::string>{"prepare", "connect", "repair"}));
    ASSERT_TRUE(waitUntil([&] { return !seen.empty() && seen.back() == ConnectionStatus::connected; }));
    EXPECT_EQ(seen,
              (std::vector<ConnectionStatus>{ConnectionStatus::disconnected, ConnectionStatus::connecting,
                                             ConnectionStatus::connected}));
    const auto connectCall = std::find_if(host.calls().begin(), host.calls().end(),
                                          [](const auto& call) { return call.method == "connect"; });
    ASSERT_NE(connectCall, host.calls().end());
    const auto* text = connectCall->arguments.find("runtimeConfiguration");
    ASSERT_TRUE(text && text->string());
    EXPECT_EQ(*text->string(), service.tunConfiguration(RoutingMode::rule, lease(), kNow));

    host.clearCalls();
    runSync(service.disconnect());
    EXPECT_EQ(host.methods(testing::FakeHost::kVpn), (std::vector<std::string>{"disconnect", "status"}));
}

}  // namespace
}  // namespace orvanel
