/*
 * Provides the shared harness for session controller tests. It has helpers that run a coroutine on
 * its own and record its end, error or boolean result, and builders for usable snapshots.
 * ControllerTest builds a SessionController over real control-plane session and registration
 * services on fakes, a fake tunnel and fake system events. Tests drive the tunnel by answering its
 * held calls, for example through connectUp, answerAll or answerByItself, and use reconciled,
 * settle and flushPosted to wait for different kinds of quiet. finish disposes the controller and
 * fails every remaining tunnel call, and runs both before make builds a new controller and in
 * TearDown.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "apps/client/application/session_controller.h"
#include "apps/client/application/testing/fake_system_event_service.h"
#include "apps/client/application/testing/fake_tunnel_service.h"
#include "apps/client/application/testing/session_controller_test_access.h"
#include "apps/client/platform/testing/local_app_data_scope.h"
#include "apps/client/services/testing/control_plane_fakes.h"
#include "core/app_core/async/spawn.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel::controller_tests {

using namespace std::chrono_literals;
using Access = testing::SessionControllerTestAccess;
using Outcome = testing::FakeTunnelService::Outcome;
using testing::runSync;
using testing::waitUntil;

// A task left running on its own; the test reads whether it ended.
struct Running {
    // Every field is a shared_ptr, so the copy held by the running coroutine and the copy returned
    // to the test see the same state.
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
    std::shared_ptr<std::optional<bool>> value = std::make_shared<std::optional<bool>>();
    bool finished() const { return *done; }
};

// The lambda is a coroutine that takes its arguments by value, so inner and its own copy of
// running live in the coroutine frame rather than on this stack. Its task is not stored; the test
// sees the end only through the shared fields. An exception from the task is stored instead of
// rethrown, and done is set either way.
inline Running launch(QCoro::Task<void> task) {
    Running running;
    [](QCoro::Task<void> inner, Running out) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            *out.error = std::current_exception();
        }
        *out.done = true;
    }(std::move(task), running);
    return running;
}

// The same for a bool task: value is filled only on success, so a failing task leaves value empty
// and error set.
inline Running launch(QCoro::Task<bool> task) {
    Running running;
    [](QCoro::Task<bool> inner, Running out) -> QCoro::Task<void> {
        try {
            const bool result = co_await std::move(inner);
            *out.value = result;
        } catch (...) {
            *out.error = std::current_exception();
        }
        *out.done = true;
    }(std::move(task), running);
    return running;
}

// co_return makes this a coroutine, so the failure is delivered through the task when it is
// awaited.
inline QCoro::Task<void> failWith(std::exception_ptr failure) {
    std::rethrow_exception(failure);
    co_return;
}

// Completes once the gate lets this waiter pass.
inline QCoro::Task<void> waitAt(std::shared_ptr<testing::Gate> gate) {
    auto passing = gate->pass();
    co_await std::move(passing);
}

inline VlessNodeLease lease(std::string id) {
    auto value = fakes::usableLease(std::move(id));
    return value;
}

// An active account with one usable node, "node-1".
inline ClientSnapshot activeSnapshot() {
    auto snapshot = fakes::usableSnapshot();
    // Half the quota remains: 50,000,000 of 100,000,000 bytes.
    snapshot.account.totalBytes = 100'000'000;
    snapshot.account.remainingBytes = 50'000'000;
    return snapshot;
}

// Two usable nodes, "node-1" and "node-2".
inline ClientSnapshot twoNodes() {
    auto snapshot = activeSnapshot();
    snapshot.nodes = {lease("node-1"), lease("node-2")};
    return snapshot;
}

class ControllerTest : public ::testing::Test {
public:
    // Short reconnect and wake delays let those paths run within milliseconds, while two-second
    // timeouts stay long enough not to fire during ordinary waits.
    static SessionControllerTimings scaled() {
        SessionControllerTimings timings;
        timings.reconnectDelay = 5ms;
        timings.wakeReconnectDelay = 10ms;
        timings.engineVerification = 2s;
        timings.stopTimeout = 2s;
        timings.portalTimeout = 2s;
        timings.refreshTimeout = 2s;
        return timings;
    }

    ControllerTest() {
        // Counts each exception reported as uncaught; the destructor clears the hook so the
        // captured this is not used afterwards.
        orvanel::setUncaughtErrorHook([this](std::exception_ptr) { ++uncaughtErrors; });
    }

    ~ControllerTest() override { orvanel::setUncaughtErrorHook({}); }

    // A fresh controller over fresh doubles; ends the previous one first.
    void make() {
        // finish runs before the tunnel is replaced, so it drains the previous controller's calls
        // on the previous tunnel.
        finish();
        // Fresh tunnel and system-event doubles, so the calls and scripted answers of an earlier
        // controller don't carry over; the services, diagnostics and preferences are kept.
        tunnel = std::make_shared<testing::FakeTunnelService>();
        systemEvents = std::make_shared<testing::FakeSystemEventService>();
        SessionControllerOptions options;
        options.systemEventService = systemEvents;
        options.diagnosticService = diagnostics;
        options.preferenceStorage = preferences;
        options.clock = [this] { return now; };
        options.monotonicClock = [this] { return monotonic; };
        options.timings = timings;
        controller = SessionController::create(registration, sessionService, tunnel, std::move(options));
        // Created after the controller, so it counts only the changed signals of this controller.
        spy = std::make_unique<QSignalSpy>(controller.get(), &SessionController::changed);
    }

    void SetUp() override { make(); }
    void TearDown() override { finish(); }

    // Ends whatever still runs: the controller first, then every call the fake holds.
    void finish() {
        // Each failure answer may lead the controller to issue another call, so the loop keeps
        // failing the oldest call until none is waiting or queued.
        if (controller) controller->dispose();
        EXPECT_TRUE(waitUntil([&] {
            while (tunnel->openOldest(Outcome::fail(CoreStartFailed()))) {
            }
            return tunnel->waitingTotal() == 0 && tunnel->queued() == 0;
        }));
    }

    // Logs in through the session service directly and hands the snapshot to the controller
    // through the test access, so the controller's own login path is bypassed.
    void signIn(ClientSnapshot snapshot = activeSnapshot()) {
        controlPlane->scriptSession(fakes::session("token-a", fakes::endpoint("primary", 1), snapshot));
        runSync(sessionService->login("user@example.com", "secret"));
        Access::adoptSnapshot(*controller, std::move(snapshot));
    }

    // Signs in, connects and lets the fake answer the connect.
    void connectUp(ClientSnapshot snapshot = activeSnapshot()) {
        signIn(std::move(snapshot));
        auto toggle = launch(controller->toggleConnection());
        // Exactly one held connect must appear before it is answered; the toggle task then has to
        // end with the status connected.
        ASSERT_TRUE(waitUntil([&] { return tunnel->waiting("connect") == 1; }));
        tunnel->open("connect");
        ASSERT_TRUE(waitUntil([&] { return toggle.finished(); }));
        ASSERT_EQ(controller->status(), ConnectionStatus::connected);
        // Clears the call log so later assertions see only calls made after the connection is up.
        tunnel->clearCalls();
    }

    // Answers every call with the outcome, including calls the answers lead to, until the
    // condition holds.
    template <class Condition>
    bool answerAll(Condition condition, Outcome outcome = Outcome::success()) {
        // The outcome is given to every held call inside the polling predicate. The condition
        // counts only once nothing is queued, so a call that an answer brings about is answered
        // too.
        return waitUntil([&] {
            while (tunnel->openOldest(outcome)) {
            }
            return tunnel->queued() == 0 && condition();
        });
    }

    // Lets the fake answer everything by itself.
    void answerByItself(ConnectionStatus status) {
        // The fake answers status with the given connection status and connect, disconnect and
        // repair with success, without the test opening any call.
        tunnel->answerByItself("status", Outcome::answer(status));
        tunnel->answerByItself("connect", Outcome::success());
        tunnel->answerByItself("disconnect", Outcome::success());
        tunnel->answerByItself("repair", Outcome::success());
    }

    // Waits until no reconcile runs and the fake is quiet. (A "disconnected" event of the
    // reconcile's own repair schedules the next one, which the throttle then holds.)
    bool reconciled() {
        return waitUntil([&] {
            return !controller->reconciling() && tunnel->queued() == 0 && tunnel->waitingTotal() == 0;
        });
    }

    // Waits until everything posted to the event loop so far has been delivered.
    static bool flushPosted() {
        auto marker = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [marker] { *marker = true; }, Qt::QueuedConnection);
        return waitUntil([&] { return *marker; });
    }

    // Waits until the fake has delivered everything queued.
    bool settle() {
        // Waits only for queued deliveries; calls still held waiting for an answer are not
        // counted.
        return waitUntil([&] { return tunnel->queued() == 0; });
    }

    // The diagnostics log once every queued write is done.
    std::string eventsLog() {
        // Reads the log from the diagnostics folder under the scoped local app data path; a
        // missing or unreadable file gives an empty string.
        runSync(diagnostics->recentErrors());
        QFile file(scope.path() + "/Orvanel/Diagnostics/events.log");
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    testing::LocalAppDataScope scope;
    Instant now = fakes::kNow;
    // A fixed steady time 100 hours past the clock's epoch; tests move it by assignment.
    std::chrono::steady_clock::time_point monotonic = std::chrono::steady_clock::time_point(100h);
    SessionControllerTimings timings = scaled();
    int uncaughtErrors = 0;

    std::shared_ptr<fakes::FakeControlPlane> controlPlane = std::make_shared<fakes::FakeControlPlane>();
    fakes::FakeGatewayFactory gateways;
    std::shared_ptr<ControlPlaneSessionService> sessionService = std::make_shared<ControlPlaneSessionService>(
        controlPlane, gateways.factory(), std::make_shared<fakes::FakeProbe>(), "windows",
        [this] { return now; });
    std::shared_ptr<ControlPlaneRegistrationService> registration =
        std::make_shared<ControlPlaneRegistrationService>(
            controlPlane, gateways.factory(), "site",
            ControlPlaneRegistrationService::Platform{
                [] { return std::optional<ApiEndpoint>(); }, [] { return std::string("en"); },
                [](std::string) -> QCoro::Task<bool> { co_return true; },
                [](std::string) -> QCoro::Task<bool> { co_return true; }},
            [this] { return now; });
    std::shared_ptr<testing::FakeTunnelService> tunnel = std::make_shared<testing::FakeTunnelService>();
    std::shared_ptr<testing::FakeSystemEventService> systemEvents =
        std::make_shared<testing::FakeSystemEventService>();
    std::shared_ptr<LocalDiagnosticService> diagnostics =
        std::make_shared<LocalDiagnosticService>([] { return *parseIso8601("2026-06-01T12:00:00Z"); });
    // Null unless a test sets it before calling make().
    std::shared_ptr<const PublicStateStorage> preferences;
    std::shared_ptr<SessionController> controller;
    // Recreated by each make() for the new controller.
    std::unique_ptr<QSignalSpy> spy;
};

}  // namespace orvanel::controller_tests
