/*
 * Runs one end-to-end scenario with the real controller, Windows tunnel service, VPN platform and
 * system-event service. Their channel talks in process to a FakeHost double that scripts answers,
 * tracks VPN state and records method calls. After initialization and a sign-in handed to the
 * controller, it checks a connect and a disconnect. It then checks a delayed connect cancelled by
 * a second toggle, a connect the host fails, the repair that follows, and network events. At the
 * end, disposing must stop the controller listening to VPN status, and no uncaught error may have
 * occurred.
 */
#include <gtest/gtest.h>

#include <memory>

#include "apps/client/application/session_controller.h"
#include "apps/client/application/testing/session_controller_test_access.h"
#include "apps/client/platform/testing/fake_host.h"
#include "apps/client/platform/windows_system_event_service.h"
#include "apps/client/platform/windows_vpn_platform.h"
#include "apps/client/services/testing/control_plane_fakes.h"
#include "apps/client/services/windows_tunnel_service.h"
#include "core/app_core/async/spawn.h"
#include "core/app_core/testing/run_sync.h"
#include "core/config_generator/testing/sample_lease.h"
#include "engine/qt/in_process_channel_pair.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using testing::FakeHost;
using testing::runSync;
using testing::waitUntil;

// A lease the configuration generator accepts.
VlessNodeLease hostLease(Instant now) {
    // Expires one hour after the fixed now, so the lease stays valid for the whole test.
    return testing::sampleLease(now + 1h);
}

// The real controller, tunnel service and channel clients against the host double: host
// ordering of events and answers, "operation_in_progress" refusals, delayed answers.
TEST(SessionControllerOverTheHost, ConnectsDisconnectsCancelsAndRepairs) {
    int uncaught = 0;
    // Counts each exception reported as uncaught; checked to be zero and cleared at the end.
    setUncaughtErrorHook([&](std::exception_ptr) { ++uncaught; });
    const Instant now = fakes::kNow;
    // One fixed clock shared by the tunnel, session and registration services, so lease validity
    // and session times agree.
    const Clock clock = [now] { return now; };

    engine::InProcessChannelPair pair;
    FakeHost host(pair.host());
    TunnelTimings tunnelTimings;
    // Five-second tunnel timeouts leave the 60 ms delayed connect below well under its limit.
    tunnelTimings.connectTimeout = 5s;
    tunnelTimings.stopTimeout = 5s;
    auto tunnel =
        std::make_shared<WindowsTunnelService>(std::make_shared<WindowsVpnPlatform>(pair.application()),
                                               XrayConfigGenerator{}, clock, tunnelTimings);
    auto systemEvents = std::make_shared<WindowsSystemEventService>(pair.application());

    auto controlPlane = std::make_shared<fakes::FakeControlPlane>();
    fakes::FakeGatewayFactory gateways;
    auto sessionService = std::make_shared<ControlPlaneSessionService>(
        controlPlane, gateways.factory(), std::make_shared<fakes::FakeProbe>(), "windows", clock);
    auto registration = std::make_shared<ControlPlaneRegistrationService>(
        controlPlane, gateways.factory(), "site",
        ControlPlaneRegistrationService::Platform{[] { return std::optional<ApiEndpoint>(); },
                                                  [] { return std::string("en"); },
                                                  [](std::string) -> QCoro::Task<bool> { co_return true; },
                                                  [](std::string) -> QCoro::Task<bool> { co_return true; }},
        clock);

    SessionControllerOptions options;
    options.systemEventService = systemEvents;
    options.clock = clock;
    options.timings.reconnectDelay = 5ms;
    options.timings.stopTimeout = 2s;
    auto controller = SessionController::create(registration, sessionService, tunnel, options);

    // Initialization alone leaves the controller disconnected and with no repair pending.
    runSync(controller->initialize());
    EXPECT_EQ(controller->status(), ConnectionStatus::disconnected);
    EXPECT_FALSE(controller->repairRequired());

    ClientSnapshot snapshot = fakes::usableSnapshot();
    snapshot.account.totalBytes = 100'000'000;
    snapshot.account.remainingBytes = 50'000'000;
    snapshot.nodes = {hostLease(now)};
    controlPlane->scriptSession(fakes::session("token-a", fakes::endpoint("primary", 1), snapshot));
    runSync(sessionService->login("user@example.com", "secret"));
    // The snapshot reaches the controller through test access, not through the controller's own
    // login.
    testing::SessionControllerTestAccess::adoptSnapshot(*controller, snapshot);

    // Connect, then disconnect (confirmed by a status query).
    runSync(controller->toggleConnection());
    EXPECT_EQ(controller->status(), ConnectionStatus::connected);
    EXPECT_EQ(host.vpnStatus(), "connected");
    host.clearCalls();
    runSync(controller->toggleConnection());
    EXPECT_EQ(controller->status(), ConnectionStatus::disconnected);
    EXPECT_EQ(host.methods(FakeHost::kVpn), (std::vector<std::string>{"disconnect", "status"}));

    // A delayed connect cancelled by a toggle ends down and without error.
    host.script(FakeHost::kVpn, "connect", FakeHost::Answer::success({}, 60ms));
    host.clearCalls();
    bool connectDone = false;
    // The first toggle runs in a spawned coroutine that sets connectDone, since runSync would wait
    // for it to end before the cancelling toggle could be issued.
    spawn([](std::shared_ptr<SessionController> c, bool* done) -> QCoro::Task<void> {
        auto toggle = c->toggleConnection();
        co_await std::move(toggle);
        *done = true;
    }(controller, &connectDone));
    // vpnBusy turns true once the host holds the delayed connect, so the cancelling toggle is
    // issued mid-operation.
    EXPECT_TRUE(waitUntil([&] { return host.vpnBusy(); }));
    runSync(controller->toggleConnection());
    EXPECT_TRUE(waitUntil([&] { return connectDone && !host.vpnBusy(); }));
    EXPECT_EQ(controller->status(), ConnectionStatus::disconnected);
    EXPECT_EQ(controller->errorCode(), std::nullopt);
    EXPECT_FALSE(controller->repairRequired());
    EXPECT_FALSE(controller->stopping());
    EXPECT_EQ(host.vpnStatus(), "disconnected");
    // The first repair was refused while the connect ran; one more took the tunnel down.
    EXPECT_EQ(host.methods(FakeHost::kVpn), (std::vector<std::string>{"connect", "repair", "repair"}));

    // A connect the host fails.
    host.script(FakeHost::kVpn, "connect", FakeHost::Answer::failure("core_start_failed", "no core", 5ms));
    runSync(controller->toggleConnection());
    EXPECT_EQ(controller->status(), ConnectionStatus::error);
    EXPECT_EQ(controller->errorCode(), "core_start_failed");
    EXPECT_TRUE(controller->repairRequired());

    // With the scripts cleared the host answers repair normally, and the cleared log then shows
    // that single repair.
    host.clearScripts();
    host.clearCalls();
    runSync(controller->repairConnection());
    EXPECT_EQ(host.methods(FakeHost::kVpn), std::vector<std::string>{"repair"});
    EXPECT_EQ(controller->status(), ConnectionStatus::disconnected);
    EXPECT_FALSE(controller->repairRequired());

    // System events reach the controller.
    host.sendEvent(FakeHost::kSystemEvents, std::string("networkUnavailable"));
    // Events arrive on the channel asynchronously, so the flag is waited for rather than checked
    // at once.
    EXPECT_TRUE(waitUntil([&] { return controller->networkUnavailable(); }));
    host.sendEvent(FakeHost::kSystemEvents, std::string("networkAvailable"));
    EXPECT_TRUE(waitUntil([&] { return !controller->networkUnavailable(); }));

    controller->dispose();
    // Waited for rather than checked at once after dispose.
    EXPECT_TRUE(waitUntil([&] { return !host.listening(FakeHost::kVpnStatus); }));
    EXPECT_EQ(uncaught, 0);
    setUncaughtErrorHook({});
}

}  // namespace
}  // namespace orvanel
