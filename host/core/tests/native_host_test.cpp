/*
 * Tests NativeHost end to end over its channels. It uses a manual dispatcher, FakeHostSystem (an
 * in-memory registry plus real files under a temporary directory), a FakeUiLoop and ScriptedTun.
 * Send makes a VPN-channel call. Connect, disconnect, repair and prepare finish on a worker:
 * Complete waits for the loop's wake and then feeds kRunUiTasksMessage, as the real loop would.
 * Status events and replies share one log in arrival order, so tests can check that events come
 * before answers. Housekeeping ticks are driven by OnTimerTick or timer messages. The
 * protected-storage channel is checked against files on disk.
 */
#include "host/core/native_host.h"

#include <gtest/gtest.h>

#include "engine/core/event_channel.h"
#include "engine/core/method_channel.h"
#include "host/core/tests/fake_host_system.h"

namespace orvanel::host {
namespace {

using engine::MethodReply;
using engine::Value;
using engine::ValueMap;
using testing::FakeHostSystem;

// The smallest runtime configuration the tests send: two tagged inbounds with their ports. One
// test pads it with trailing spaces to the size limit while these ports stay readable.
const std::string kHostDocument =
    "{\"inbounds\":[{\"tag\":\"system-http-in\",\"port\":27890},{\"tag\":\"system-socks-in\",\"port\":27891}]"
    "}";

// Each entry point counts its calls and succeeds or fails as its flag says. A failed outcome
// carries the TunCoreState chosen in connectFailure or disconnectFailure (status failures always
// carry asBefore). The counters are atomic because the host's worker threads call in while the
// test thread reads them.
class ScriptedTun final : public TunCapture {
public:
    bool EnsureTunService(std::string& message) override {
        ++ensures;
        if (!ensureOk) message = "tun says no";
        return ensureOk;
    }
    TunOutcome TunConnect(const std::string&, std::uint32_t) override {
        ++connects;
        return connectOk ? TunOutcome{true, TunCoreState::running, {}} : Failure(connectFailure);
    }
    TunOutcome TunDisconnect() override {
        ++disconnects;
        return disconnectOk ? TunOutcome{true, TunCoreState::stopped, {}} : Failure(disconnectFailure);
    }
    TunOutcome TunStatus() override {
        ++statusQueries;
        if (!statusOk) return Failure(TunCoreState::asBefore);
        return {true, running ? TunCoreState::running : TunCoreState::stopped, {}};
    }

    bool ensureOk = true, connectOk = true, disconnectOk = true, statusOk = true, running = true;
    // What a failed start or stop leaves known of the core.
    TunCoreState connectFailure = TunCoreState::asBefore, disconnectFailure = TunCoreState::unknown;
    std::atomic<int> connects{0}, disconnects{0}, statusQueries{0}, ensures{0};

private:
    static TunOutcome Failure(TunCoreState core) { return {false, core, "tun says no"}; }
};

// Flattens a reply to one string: "ok:<text>", "ok" for null, "ok:value" for other values,
// "error:code:message", "not-implemented" or "undecodable". The listeners cut the "ok:" prefix, so
// a "connected" status event logs as "event:connected".
std::string Describe(const MethodReply& reply) {
    switch (reply.kind) {
        case MethodReply::Kind::success:
            return reply.value.string() ? "ok:" + *reply.value.string()
                                        : (reply.value.isNull() ? "ok" : "ok:value");
        case MethodReply::Kind::error:
            return "error:" + reply.error.code + ":" + reply.error.message;
        case MethodReply::Kind::notImplemented:
            return "not-implemented";
        case MethodReply::Kind::undecodable:
            return "undecodable";
    }
    return "?";
}

// NativeHost over a dispatcher whose turns the test runs, with the application's side of
// the channels recording events and replies in one log, in the order they arrive.
class NativeHostTest : public ::testing::Test {
protected:
    // A short readiness deadline keeps runs where no loopback port answers brief.
    NativeHostTest() { timings.readinessDeadline = std::chrono::milliseconds(20); }

    // Built lazily, so a test can script the system, TUN and hooks first. Construction already
    // reads the registry, adds the tray icon through its hooks and starts the housekeeping timer.
    NativeHost& Host() {
        if (!host)
            host = std::make_unique<NativeHost>(dispatcher.host(), loop, system, HostPaths("/opt/orvanel"),
                                                timings, tun, hooks);
        return *host;
    }
    // Running the turns after attaching delivers any start-up status event, such as the
    // "event:error" of an unrestorable snapshot.
    void Listen() {
        Host();
        status.listen(
            [this](const MethodReply& event) { log.push_back("event:" + Describe(event).substr(3)); });
        events.listen(
            [this](const MethodReply& event) { systemEvents.push_back(Describe(event).substr(3)); });
        dispatcher.RunUntilIdle();
    }
    // Sends a call and runs the turns; the reply lands in the log.
    void Send(const std::string& method, const Value& arguments = {}) {
        Host();
        vpn.invokeMethod(method, arguments,
                         [this](const MethodReply& reply) { log.push_back(Describe(reply)); });
        dispatcher.RunUntilIdle();
    }
    // Waits for the worker's completion to be queued, then delivers it as the loop would.
    void Complete() {
        wakesSeen = loop.WaitForWakeAfter(wakesSeen);
        host->HandleWindowMessage({os::kRunUiTasksMessage, 0, 0});
        dispatcher.RunUntilIdle();
    }
    // Clears the log first, so the last entry is the status reply, such as "ok:connected".
    std::string Status() {
        log.clear();
        Send("status");
        return log.back();
    }
    static Value Connect(Value configuration = kHostDocument, Value mode = "systemProxy") {
        return ValueMap{{"runtimeConfiguration", std::move(configuration)}, {"captureMode", std::move(mode)}};
    }

    HostTimings timings;
    FakeHostSystem system;
    testing::FakeUiLoop loop;
    ScriptedTun tun;
    TrayHooks hooks;
    testing::ManualDispatcher dispatcher;
    engine::MethodChannel vpn{dispatcher.app(), kVpnChannel};
    engine::EventChannelListener status{dispatcher.app(), kVpnStatusChannel};
    engine::EventChannelListener events{dispatcher.app(), kSystemEventsChannel};
    std::unique_ptr<NativeHost> host;
    std::vector<std::string> log;
    std::vector<std::string> systemEvents;
    int wakesSeen = 0;
};

// A proxy setting from before the connect is snapshotted, and repair must put the key back exactly
// as it was.
TEST_F(NativeHostTest, ConnectSendsItsEventsBeforeItsAnswerAndDisconnectRestores) {
    system.memoryRegistry.Put(kInternetSettingsKey, "ProxyServer", os::RegistryString("corp:3128"));
    const auto before = system.memoryRegistry.ValuesOf(kInternetSettingsKey);
    Listen();
    // The housekeeping timer runs every 1000 ms from construction.
    EXPECT_EQ(loop.timers.at(kHousekeepingTimerId), std::chrono::milliseconds(1000));
    Send("connect", Connect());
    // While the worker runs, status answers "connecting".
    EXPECT_EQ(Status(), "ok:connecting");
    log.clear();
    Complete();
    // The completion delivers the event before the answer.
    EXPECT_EQ(log, (std::vector<std::string>{"event:connected", "ok"}));
    EXPECT_EQ(Status(), "ok:connected");

    log.clear();
    Send("repair");
    Complete();
    EXPECT_EQ(log, (std::vector<std::string>{"event:disconnecting", "event:disconnected", "ok"}));
    EXPECT_EQ(system.memoryRegistry.ValuesOf(kInternetSettingsKey), before);
    EXPECT_EQ(Status(), "ok:disconnected");
}

// Each bad row must get its validation error, not operation_in_progress, even while an accepted
// connect still holds the busy flag. The limit is 4,194,304 bytes: exactly that many is taken, one
// more is refused. A mode of the wrong type counts as an invalid configuration, while text that
// does not match exactly ("TUN", "") is an unknown mode.
TEST_F(NativeHostTest, ConnectArgumentsAreCheckedBeforeTheBusyFlag) {
    // A document of exactly the limit, its ports where the host looks for them.
    const std::string limit = kHostDocument + std::string(4'194'304 - kHostDocument.size(), ' ');
    struct Row {
        const char* what;
        Value arguments;
        std::string reply;
    };
    const std::string invalid = "error:invalid_configuration:Invalid runtime configuration.";
    const std::string unknown = "error:invalid_configuration:Unknown capture mode.";
    const Row rows[] = {
        {"one byte over", Connect(limit + "x"), invalid},
        {"empty", Connect(""), invalid},
        {"not text", Connect(Value(std::int32_t{1})), invalid},
        {"no configuration", ValueMap{{"captureMode", "systemProxy"}}, invalid},
        {"mode not text", Connect(kHostDocument, Value(true)), invalid},
        {"not a map", Value("connect"), invalid},
        {"capitals", Connect(kHostDocument, "TUN"), unknown},
        {"empty mode", Connect(kHostDocument, ""), unknown},
    };
    Listen();
    log.clear();
    // A connect of exactly the limit is taken (and then runs while the rows are refused).
    system.listening = [](std::uint16_t) { return false; };
    Send("connect", Connect(limit));
    EXPECT_EQ(log, (std::vector<std::string>{"event:connecting"}));
    for (const auto& row : rows) {
        log.clear();
        Send("connect", row.arguments);
        EXPECT_EQ(log, (std::vector<std::string>{row.reply})) << row.what;
    }
    log.clear();
    // Valid calls, unlike the bad rows, meet the busy flag.
    Send("connect", Connect());
    Send("disconnect");
    EXPECT_EQ(log, (std::vector<std::string>(
                       2, "error:operation_in_progress:Another proxy operation is still running.")));
    Complete();
    // The core's input carries the whole padded document.
    EXPECT_EQ(system.coreLaunches.at(0).input.size(), limit.size());
}

// The snapshot holds only Active=1, which the tests treat as impossible to restore. Start-up
// reports "error", and status stays "error" even during a connect, because a restore failure
// outranks the transition.
TEST_F(NativeHostTest, StatusPrefersARestoreFailureOverTheTransition) {
    // A snapshot that cannot be put back at start-up.
    system.memoryRegistry.Put(kProxySnapshotKey, "Active", os::RegistryDword(1));
    Listen();
    EXPECT_EQ(log, (std::vector<std::string>{"event:error"}));
    Send("connect", Connect());
    EXPECT_EQ(Status(), "ok:error");
    log.clear();
    Complete();
    // The connect's own first step fails to restore it as well.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "event:error",
                       "error:system_proxy_failure:Could not restore every previous proxy setting."}));
    // A snapshot that can be restored clears it.
    system.memoryRegistry.DeleteKeyTree(kProxySnapshotKey);
    Send("disconnect");
    Complete();
    EXPECT_EQ(Status(), "ok:disconnected");
}

// Worker failures end with core_start_failed. An examine failure appends its OS text, and an
// exception thrown during the worker's steps becomes the whole message.
TEST_F(NativeHostTest, WorkerFailuresEndTheOperationConsistently) {
    Listen();
    system.examineStatus = os::OsStatus::Failure(5, "examine broke");
    Send("connect", Connect());
    Complete();
    EXPECT_EQ(log.back(), "error:core_start_failed:Could not examine the pinned Xray runtime: examine broke");

    // An exception inside the worker's steps becomes its text.
    system.examineStatus = {};
    system.spawnFailure = [] { throw std::runtime_error("spawner broke"); };
    log.clear();
    Send("connect", Connect());
    Complete();
    EXPECT_EQ(log, (std::vector<std::string>{"event:connecting", "event:error",
                                             "error:core_start_failed:spawner broke"}));

    // No thread: the operation ends at once, flag and transition cleared.
    system.threadStartFails = true;
    for (const auto& [method, code] :
         {std::pair{"connect", "core_start_failed"}, {"disconnect", "system_proxy_failure"}}) {
        log.clear();
        Send(method, std::string(method) == "connect" ? Connect() : Value());
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[1], "event:error");
        // rfind with position 0 tests whether log[2] starts with the prefix.
        EXPECT_EQ(log[2].rfind(std::string("error:") + code + ":", 0), 0u) << log[2];
        EXPECT_FALSE(host->flags().operationInProgress);
        EXPECT_EQ(Status(), "ok:disconnected");
    }
}

// Switching from the system proxy to TUN stops the proxy core (coreExited) before TUN becomes
// active.
TEST_F(NativeHostTest, TunPathsAndTheUnknownMethod) {
    Listen();
    Send("connect", Connect());
    Complete();
    // TUN while the system proxy runs: the proxy is taken down first.
    log.clear();
    Send("connect", Connect(kHostDocument, "tun"));
    Complete();
    EXPECT_EQ(log, (std::vector<std::string>{"event:connecting", "event:connected", "ok"}));
    EXPECT_TRUE(*system.coreExited);
    EXPECT_TRUE(host->flags().tunActive);
    // System proxy while TUN runs: the TUN session stops first, and while that stop fails
    // the proxy is not set up beside a core that may still capture everything.
    const auto launches = system.coreLaunches.size();
    // The failed TUN stop blocks the switch: no core is launched and TUN stays active.
    tun.disconnectOk = false;
    Send("connect", Connect());
    Complete();
    EXPECT_EQ(tun.disconnects, 1);
    EXPECT_TRUE(host->flags().tunActive);
    EXPECT_EQ(log.back(), "error:core_start_failed:tun says no");
    EXPECT_EQ(system.coreLaunches.size(), launches);
    tun.disconnectOk = true;
    Send("connect", Connect());
    Complete();
    EXPECT_EQ(tun.disconnects, 2);
    EXPECT_FALSE(host->flags().tunActive);
    EXPECT_EQ(log.back(), "ok");

    // A failed TUN start tracks the core as its outcome tells: as it was when the request
    // never reached the service, running when the service said so or may have started it.
    tun.connectOk = false;
    for (const bool before : {false, true}) {
        for (const auto& [core, after] : {std::pair{TunCoreState::asBefore, before},
                                          {TunCoreState::unknown, true},
                                          {TunCoreState::running, true},
                                          {TunCoreState::stopped, false}}) {
            SCOPED_TRACE(::testing::Message() << before << " " << static_cast<int>(core));
            tun.connectOk = true;
            Send("connect", Connect(kHostDocument, "tun"));
            Complete();
            // Reaches the wanted starting state: a TUN connect, undone when the row starts
            // inactive.
            if (!before) {
                Send("disconnect");
                Complete();
            }
            ASSERT_EQ(host->flags().tunActive, before);
            tun.connectOk = false;
            tun.connectFailure = core;
            Send("connect", Connect(kHostDocument, "tun"));
            Complete();
            EXPECT_EQ(log.back(), "error:core_start_failed:tun says no");
            EXPECT_EQ(host->flags().tunActive, after);
            EXPECT_FALSE(host->flags().connected);
            // A core that may run is stopped by the next disconnect.
            const int stops = tun.disconnects;
            Send("disconnect");
            Complete();
            EXPECT_EQ(tun.disconnects, stops + (after ? 1 : 0));
            EXPECT_FALSE(host->flags().tunActive);
        }
    }
    tun.connectOk = true;

    // "prepare" runs on a thread of its own; one arriving meanwhile shares its outcome.
    tun.ensureOk = false;
    log.clear();
    Send("prepare");
    Send("prepare");
    Send("nonsense");
    Complete();
    EXPECT_EQ(log, (std::vector<std::string>{"not-implemented", "error:tun_prepare_failed:tun says no",
                                             "error:tun_prepare_failed:tun says no"}));
    EXPECT_EQ(tun.ensures, 1);
    tun.ensureOk = true;
    // Once the first prepare has finished, a later one starts its own check (ensures 2).
    Send("prepare");
    Complete();
    EXPECT_EQ(log.back(), "ok");
    EXPECT_EQ(tun.ensures, 2);
}

// After a proxy connect, a dead core found by the timer message gives one "error" event. The
// restore succeeds, so status becomes "disconnected" and the watchdog flag is set. A second tick
// finds nothing new to report.
TEST_F(NativeHostTest, TickReportsADeadCoreOnceAndTakesTheRestoreOutcome) {
    Listen();
    Send("connect", Connect());
    Complete();
    log.clear();
    *system.coreExited = true;
    host->HandleWindowMessage({os::kTimerMessage, kHousekeepingTimerId, 0});
    dispatcher.RunUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"event:error"}));
    EXPECT_EQ(Status(), "ok:disconnected");
    EXPECT_TRUE(*system.watchdogEnded);
    log.clear();
    host->OnTimerTick();
    dispatcher.RunUntilIdle();
    EXPECT_TRUE(log.empty());

    // The restore of the tick fails: the proxy may point at the dead core, so "error" stays.
    system.memoryRegistry.Put(kInternetSettingsKey, "ProxyServer", os::RegistryString("corp:3128"));
    Send("connect", Connect());
    Complete();
    // The next single write of ProxyServer fails, so the tick's restore fails. Status keeps
    // "error" and watchdogEnded stays false.
    system.memoryRegistry.FailWritesOf("ProxyServer", 1);
    *system.coreExited = true;
    host->OnTimerTick();
    EXPECT_EQ(Status(), "ok:error");
    EXPECT_FALSE(*system.watchdogEnded);
}

// A tick during a running TUN connect must neither query nor report. The first tick after
// completion sees a stopped core, reports once and clears both flags.
TEST_F(NativeHostTest, TickLeavesARunningOperationAlone) {
    Listen();
    tun.running = false;
    Send("connect", Connect(kHostDocument, "tun"));
    // The worker may still run: the tick must not query or report meanwhile.
    host->OnTimerTick();
    Complete();
    const int queried = tun.statusQueries;
    // Zero means neither the worker nor the early tick asked the service for status.
    EXPECT_EQ(queried, 0);
    log.clear();
    host->OnTimerTick();
    dispatcher.RunUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"event:error"}));
    EXPECT_FALSE(host->flags().tunActive);
    EXPECT_FALSE(host->flags().connected);
}

// Two unreadable statuses give two queries but only one event. The session is kept, because the
// core may still run.
TEST_F(NativeHostTest, TickKeepsTheTunSessionWhenItsStatusCannotBeRead) {
    Listen();
    Send("connect", Connect(kHostDocument, "tun"));
    Complete();
    log.clear();
    tun.statusOk = false;
    host->OnTimerTick();
    host->OnTimerTick();
    dispatcher.RunUntilIdle();
    // One loss, one event; the core may still run, so the session is kept for the repair.
    EXPECT_EQ(log, (std::vector<std::string>{"event:error"}));
    EXPECT_FALSE(host->flags().connected);
    EXPECT_TRUE(host->flags().tunActive);
    EXPECT_EQ(tun.statusQueries, 2);
    // The service answers that nothing runs: only now is the session forgotten, quietly.
    tun.statusOk = true;
    tun.running = false;
    host->OnTimerTick();
    dispatcher.RunUntilIdle();
    EXPECT_FALSE(host->flags().tunActive);
    EXPECT_EQ(log.size(), 1u);
    Send("repair");
    Complete();
    EXPECT_EQ(tun.disconnects, 0);

    // Unreadable, then a repair: the repair stops the service's core.
    tun.running = true;
    Send("connect", Connect(kHostDocument, "tun"));
    Complete();
    tun.statusOk = false;
    host->OnTimerTick();
    Send("repair");
    Complete();
    EXPECT_EQ(tun.disconnects, 1);
    EXPECT_FALSE(host->flags().tunActive);
    EXPECT_EQ(Status(), "ok:disconnected");
}

// A failed TUN stop by disconnect or repair logs disconnecting, error and a system_proxy_failure
// reply. TUN stays tracked and status reads "error" rather than "disconnected".
TEST_F(NativeHostTest, AFailedStopKeepsTheCoreTrackedUntilTheServiceSaysItIsGone) {
    Listen();
    Send("connect", Connect(kHostDocument, "tun"));
    Complete();
    tun.disconnectOk = false;
    for (const char* method : {"disconnect", "repair"}) {
        log.clear();
        Send(method);
        Complete();
        EXPECT_EQ(log, (std::vector<std::string>{"event:disconnecting", "event:error",
                                                 "error:system_proxy_failure:tun says no"}))
            << method;
        EXPECT_TRUE(host->flags().tunActive) << method;
        EXPECT_FALSE(host->flags().connected) << method;
        // Not "disconnected" while the core may still carry every connection.
        EXPECT_EQ(Status(), "ok:error") << method;
    }
    EXPECT_EQ(tun.disconnects, 2);
    // Disconnected with a core that may run: the tick keeps asking, quietly.
    log.clear();
    host->OnTimerTick();
    tun.statusOk = false;
    host->OnTimerTick();
    dispatcher.RunUntilIdle();
    EXPECT_EQ(tun.statusQueries, 2);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(host->flags().tunActive);
    tun.statusOk = true;
    tun.running = false;
    host->OnTimerTick();
    dispatcher.RunUntilIdle();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(host->flags().tunActive);
    EXPECT_EQ(Status(), "ok:disconnected");
    Send("repair");
    Complete();
    EXPECT_EQ(log.back(), "ok");
    EXPECT_EQ(tun.disconnects, 2);
}

// The first tick happens before any listener and only records the network state. After that,
// events reach only an attached listener: a change to connected and back gives one event each, and
// a repeated value gives none. Suspend maps to sleep and each of the three resume kinds to wake;
// any other power value, like the suspend sent before listening, leaves nothing behind.
TEST_F(NativeHostTest, NetworkAndPowerEventsReachOnlyAnAttachedListener) {
    system.networkConnected = false;
    Host();
    // No listener yet: nothing is kept for a later one.
    host->HandleWindowMessage({os::kPowerBroadcastMessage, os::kPowerSuspend, 0});
    host->OnTimerTick();
    Listen();
    host->OnTimerTick();
    system.networkConnected = true;
    host->OnTimerTick();
    host->OnTimerTick();
    system.networkConnected = false;
    host->OnTimerTick();
    for (const auto wParam : {os::kPowerSuspend, os::kPowerResumeCritical, os::kPowerResumeSuspend,
                              os::kPowerResumeAutomatic, std::uint64_t{10}})
        host->HandleWindowMessage({os::kPowerBroadcastMessage, wParam, 0});
    dispatcher.RunUntilIdle();
    EXPECT_EQ(systemEvents, (std::vector<std::string>{"networkAvailable", "networkUnavailable", "sleep",
                                                      "wake", "wake", "wake"}));
}

// The first tick records the network state without an event, even when it reads disconnected.
TEST_F(NativeHostTest, FirstTickOnlyRecordsTheNetwork) {
    system.networkConnected = false;
    Listen();
    host->OnTimerTick();
    dispatcher.RunUntilIdle();
    EXPECT_TRUE(systemEvents.empty());
}

// "add" comes from construction. In order, the messages give: readd; menu for 0x0001007B and
// 0x0205; window for 0x0202 and 0x0203; nothing for 0x0200; the command's low word 7; quit for the
// confirmation and for the fallback timer; nothing for the unknown timer id.
TEST_F(NativeHostTest, HubRoutesEachMessageToOneHandler) {
    std::vector<std::string> calls;
    hooks.addTrayIcon = [&] { calls.push_back("add"); };
    hooks.readdTrayIcon = [&] { calls.push_back("readd"); };
    hooks.removeTrayIcon = [&] { calls.push_back("remove"); };
    hooks.showTrayMenu = [&] { calls.push_back("menu"); };
    hooks.showMainWindow = [&] { calls.push_back("window"); };
    hooks.onTrayCommand = [&](std::uint16_t command) {
        calls.push_back("command " + std::to_string(command));
    };
    hooks.quitNow = [&] { calls.push_back("quit"); };
    hooks.taskbarCreatedMessage = 0xC123;
    Host();
    const int ticksBefore = system.networkQueries;
    const os::HostMessage messages[] = {
        {0xC123, 0, 0},
        {os::kTrayCallbackMessage, 0, 0x0001007B},
        {os::kTrayCallbackMessage, 0, 0x0205},
        {os::kTrayCallbackMessage, 0, 0x0202},
        {os::kTrayCallbackMessage, 0, 0x0203},
        {os::kTrayCallbackMessage, 0, 0x0200},
        {os::kCommandMessage, 0x00050007, 0},
        {os::kQuitConfirmedMessage, 0, 0},
        {os::kTimerMessage, kQuitFallbackTimerId, 0},
        {os::kTimerMessage, 12345, 0},
    };
    for (const auto& message : messages) host->HandleWindowMessage(message);
    EXPECT_EQ(calls, (std::vector<std::string>{"add", "readd", "menu", "menu", "window", "window",
                                               "command 7", "quit", "quit"}));
    // An unknown timer id runs no housekeeping, so the network is not queried.
    EXPECT_EQ(system.networkQueries, ticksBefore);
    // Destroying the host removes the tray icon and stops every timer it started.
    host.reset();
    EXPECT_EQ(calls.back(), "remove");
    EXPECT_TRUE(loop.timers.empty());
}

TEST_F(NativeHostTest, ACompletionQueuedDuringDestructionIsDropped) {
    Listen();
    log.clear();
    Send("connect", Connect());
    // The destructor joins the worker; its completion is dropped, never run. The engine
    // answers a call whose result was released unanswered with not-implemented.
    host.reset();
    dispatcher.RunUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"event:connecting", "not-implemented"}));
    // After teardown the core has exited and no proxy snapshot is left in the registry.
    EXPECT_TRUE(*system.coreExited);
    EXPECT_FALSE(system.memoryRegistry.HasKey(kProxySnapshotKey));
}

// A key is 1 to 128 characters. The rows refuse empty, 129-character, capitalised, digit-first,
// slash and space keys, and accept "nul". Keys are checked before the method, so an unknown method
// with a bad key gets invalid_key. A missing key reads as null, and deleting one succeeds. Values
// are bytes of at most 65,536. The failure message includes the row's position through
// replies.size().
TEST_F(NativeHostTest, ProtectedStorageTables) {
    Host();
    engine::MethodChannel storage(dispatcher.app(), kProtectedStorageChannel);
    std::vector<std::string> replies;
    const auto call = [&](const std::string& method, Value arguments) {
        storage.invokeMethod(method, arguments, [&](const MethodReply& reply) {
            replies.push_back(reply.value.bytes()
                                  ? "ok:" + std::to_string(reply.value.bytes()->size()) + " bytes"
                                  : Describe(reply));
        });
        dispatcher.RunUntilIdle();
        return replies.back();
    };
    const std::string invalidKey = "error:invalid_key:Invalid protected-storage key.";
    const std::string invalidValue = "error:invalid_value:Invalid protected-storage value.";
    const auto key = [](std::string k) { return ValueMap{{"key", std::move(k)}}; };
    const auto write = [](std::string k, Value v) {
        return ValueMap{{"key", std::move(k)}, {"value", std::move(v)}};
    };

    struct Row {
        std::string method;
        Value arguments;
        std::string reply;
    };
    const Row keyRows[] = {
        {"read", key("a"), "ok"},
        {"read", key(std::string(128, 'z')), "ok"},
        {"read", key(""), invalidKey},
        {"read", key(std::string(129, 'z')), invalidKey},
        {"read", key("Login"), invalidKey},
        {"read", key("1login"), invalidKey},
        {"read", key("a/b"), invalidKey},
        {"read", key("a b"), invalidKey},
        {"read", key("nul"), "ok"},
        {"delete", key("never.written"), "ok"},
        {"read", Value("a"), invalidKey},
        {"read", ValueMap{{"key", std::int32_t{1}}}, invalidKey},
        {"forget", key("Bad"), invalidKey},
        {"forget", key("good"), "not-implemented"},
        {"write", write("k", Value(engine::Bytes{})), "ok"},
        {"write", write("k", Value(engine::Bytes(65'536, 1))), "ok"},
        {"write", write("k", Value(engine::Bytes(65'537, 1))), invalidValue},
        {"write", write("k", Value("text")), invalidValue},
        {"write", key("k"), invalidValue},
        {"read", key("k"), "ok:65536 bytes"},
        {"delete", key("k"), "ok"},
        {"read", key("k"), "ok"},
    };
    for (const auto& row : keyRows)
        EXPECT_EQ(call(row.method, row.arguments), row.reply) << row.method << " " << replies.size();

    // Stored files that cannot be values.
    const auto directory = system.appData / "Orvanel" / "ProtectedState";
    const auto put = [&](const std::string& name, std::size_t size) {
        std::FILE* file = std::fopen((directory / name).string().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const std::string content(size, 'P');
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    };
    // Per the expected replies, empty and 131,073-byte files read as invalid values, and a
    // 131,072-byte file as oversized.
    put("empty.bin", 0);
    put("huge.bin", 131'073);
    put("largest.bin", 131'072);
    EXPECT_EQ(call("read", key("empty")),
              "error:storage_failure:Protected storage contains an invalid value.");
    EXPECT_EQ(call("read", key("huge")),
              "error:storage_failure:Protected storage contains an invalid value.");
    EXPECT_EQ(call("read", key("largest")),
              "error:storage_failure:Protected storage contains an oversized value.");
    // Writes still work when unprotect fails, but reading the value back cannot decrypt it.
    system.unprotectFails = true;
    EXPECT_EQ(call("write", write("k", Value(engine::Bytes{1}))), "ok");
    EXPECT_EQ(call("read", key("k")), "error:storage_failure:Protected storage could not be decrypted.");
    system.protectFails = true;
    // The protect failure's own text becomes the error message.
    EXPECT_EQ(call("write", write("k", Value(engine::Bytes{1}))), "error:storage_failure:protect fault");
    // Without a local application data path, every method fails alike, even with a valid key.
    system.appDataAvailable = false;
    for (const auto* method : {"read", "write", "delete"})
        EXPECT_EQ(call(method, write("k", Value(engine::Bytes{}))),
                  "error:storage_failure:LOCALAPPDATA is unavailable.");
}

// On a fresh profile, reading gives null and deleting succeeds, even though the storage directory
// does not exist yet.
TEST_F(NativeHostTest, ProtectedStorageOnAFreshProfileAndAFileInTheWay) {
    Host();
    engine::MethodChannel storage(dispatcher.app(), kProtectedStorageChannel);
    std::string last;
    const auto call = [&](const std::string& method, Value arguments) {
        storage.invokeMethod(method, arguments, [&](const MethodReply& reply) { last = Describe(reply); });
        dispatcher.RunUntilIdle();
        return last;
    };
    // No "ProtectedState" directory yet: absent, and deleting succeeds.
    EXPECT_EQ(call("read", ValueMap{{"key", "k"}}), "ok");
    EXPECT_EQ(call("delete", ValueMap{{"key", "k"}}), "ok");
    // A file where the directory should be: it cannot be created.
    std::FILE* blocker = std::fopen((system.appData / "Orvanel").string().c_str(), "wb");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
    EXPECT_EQ(call("write", ValueMap{{"key", "k"}, {"value", Value(engine::Bytes{1})}}),
              "error:storage_failure:Could not create protected storage.");
}

}  // namespace
}  // namespace orvanel::host
