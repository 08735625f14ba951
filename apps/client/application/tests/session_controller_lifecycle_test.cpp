/*
 * Exercises the session controller's connection lifecycle against a scripted fake tunnel host, a
 * fake system-event source and fake gateways. Each test builds a controller through the fixture,
 * drives it with commands such as toggle, retry, node, routing and capture switches, refresh,
 * sign-out, initialize and quit, then checks the host operations the fake recorded and the
 * controller's flags. The fake holds host calls until the test opens them with an outcome, so a
 * test can stop at an in-between state such as stopping, reconciling or busy and look at it.
 * Table-driven tests call make() at the top of each iteration for a fresh controller and dispose
 * it at the end, so one case's state never reaches the next. Internal state is set or read through
 * Access rather than through host events wherever a test needs a state the host did not report.
 */
#include <stdexcept>

#include "apps/client/application/tests/session_controller_fixture.h"

namespace orvanel::controller_tests {
namespace {

using Ops = std::vector<std::string>;

// --- Toggle -------------------------------------------------------------------------

struct ToggleCase {
    // One toggle scenario: arrange puts a fresh controller into a starting state, and the
    // remaining fields are what the single toggle must leave behind.
    const char* name;
    // Runs after make() and before the toggle under test, with the fixture itself as argument so
    // it can sign in, emit host events or launch other commands.
    std::function<void(ControllerTest&)> arrange;
    // Compared in order with tunnel->operations(); an empty list means the toggle must not reach
    // the host at all.
    Ops sent;
    bool wantsConnection;
    bool reconnectSuspended;
    bool stopping;
    // Empty means the toggle must leave no error code; only the signed-out case expects
    // "no_usable_node".
    std::optional<std::string> errorCode;
};

// Checks that one toggle connects, disconnects, cancels or does nothing depending only on the
// state it finds, and that it connects from both down and error when a lease exists.
TEST_F(ControllerTest, ToggleActsOnTheStateItFinds) {
    const ToggleCase cases[] = {
        {"down with a lease connects",
         [](ControllerTest& t) { t.signIn(); },
         {"connect"},
         true,
         false,
         false,
         {}},
        {"error with a lease connects",
         [](ControllerTest& t) {
             // Signed in first so a lease exists, then the status is forced to error without any
             // host event, so the controller alone believes the tunnel has failed.
             t.signIn();
             Access::setStatus(*t.controller, ConnectionStatus::error);
         },
         {"connect"},
         true,
         false,
         false,
         {}},
        {"down without a lease sends nothing",
         [](ControllerTest&) {},
         {},
         false,
         false,
         false,
         "no_usable_node"},
        {"connected disconnects",
         [](ControllerTest& t) {
             // Wish and connected status are set directly, as after a successful connect, so the
             // fake has no connect call on record and sent lists only the toggle's disconnect.
             t.signIn();
             Access::setWantsConnection(*t.controller, true);
             Access::setStatus(*t.controller, ConnectionStatus::connected);
         },
         {"disconnect"},
         false,
         false,
         true,
         {}},
        {"connecting cancels",
         [](ControllerTest& t) {
             // The connecting status arrives as a host event, through the controller's status
             // listener; settle() lets that handling finish before the toggle runs.
             t.signIn();
             t.tunnel->emitStatus(ConnectionStatus::connecting);
             t.settle();
         },
         {"repair"},
         false,
         true,
         true,
         {}},
        {"a running operation cancels",
         [](ControllerTest& t) {
             // A retry is left in flight and its calls are cleared, so sent holds only what the
             // toggle adds: a cancelling repair, with the wish dropped and reconnects suspended.
             t.signIn();
             launch(t.controller->retryConnection());
             t.settle();
             t.tunnel->clearCalls();
         },
         {"repair"},
         false,
         true,
         true,
         {}},
        {"disconnecting does nothing",
         [](ControllerTest& t) {
             // While the host reports disconnecting, a toggle sends nothing and leaves every flag
             // false.
             t.signIn();
             t.tunnel->emitStatus(ConnectionStatus::disconnecting);
             t.settle();
         },
         {},
         false,
         false,
         false,
         {}},
        {"stopping does nothing",
         [](ControllerTest& t) {
             // The first toggle from connected starts a disconnect that is left running, so the
             // toggle under test meets stopping already true and must add no operation.
             t.signIn();
             Access::setStatus(*t.controller, ConnectionStatus::connected);
             launch(t.controller->toggleConnection());
             t.settle();
             t.tunnel->clearCalls();
         },
         {},
         false,
         false,
         true,
         {}},
    };
    // Each case runs on its own controller; SCOPED_TRACE tags any failure with the case name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        c.arrange(*this);
        launch(controller->toggleConnection());
        // The expectations below read the controller only after settling has succeeded, so posted
        // work from the toggle has already run.
        EXPECT_TRUE(settle());
        EXPECT_EQ(tunnel->operations(), c.sent);
        EXPECT_EQ(controller->wantsConnection(), c.wantsConnection);
        EXPECT_EQ(controller->reconnectSuspended(), c.reconnectSuspended);
        EXPECT_EQ(controller->stopping(), c.stopping);
        EXPECT_EQ(controller->errorCode(), c.errorCode);
        // Only connecting cases look at the call's parameters: the default system-proxy capture,
        // rule routing and the lease "node-1" of the signed-in snapshot.
        if (c.sent == Ops{"connect"}) {
            const auto& call = tunnel->calls().front();
            EXPECT_EQ(call.captureMode, CaptureMode::systemProxy);
            EXPECT_EQ(call.routingMode, RoutingMode::rule);
            EXPECT_EQ(call.leaseId, "node-1");
        }
        // Disposing, then answering every remaining host call, leaves nothing from this case
        // suspended when the next make() replaces the controller.
        controller->dispose();
        EXPECT_TRUE(answerAll([] { return true; }));
    }
}

// After a full connect the wish is set; a toggle then reports stopping before any host reply, and
// once the disconnect is answered the controller is down with no operation running.
TEST_F(ControllerTest, ConnectAndDisconnectFollowTheHost) {
    connectUp();
    EXPECT_TRUE(controller->wantsConnection());
    auto toggle = launch(controller->toggleConnection());
    EXPECT_TRUE(controller->stopping());
    // answerAll keeps answering host calls until the predicate holds, here until the toggle's task
    // has finished.
    EXPECT_TRUE(answerAll([&] { return toggle.finished(); }));
    EXPECT_EQ(tunnel->operations(), Ops{"disconnect"});
    EXPECT_EQ(controller->status(), ConnectionStatus::disconnected);
    EXPECT_FALSE(controller->stopping());
    EXPECT_FALSE(controller->operationRunning());
}

// --- Decision: a cancelled connect ends down and without error ----------------------

struct CancelCase {
    // One ending of a connect that a second toggle cancelled while it was still in flight; the
    // last three fields are the expected end state.
    const char* name;
    Outcome connect;      // how the cancelled connect ends
    Outcome finalRepair;  // the repair after it
    // Expected status after everything settles: disconnected unless the final repair also fails.
    ConnectionStatus status;
    std::optional<std::string> errorCode;
    // Expected only when the final repair fails, alongside the error status and code.
    bool repairRequired;
};

// A toggle right after a connect cancels it; the stop waits for the connect to end, then repairs
// again, and every later stop request joins that repair instead of sending another.
TEST_F(ControllerTest, ACancelledConnectWaitsForItselfThenRepairs) {
    // Worked reading: in "connect later fails" the connect fails but the second repair succeeds,
    // so the end is disconnected with no error; only "second repair fails" ends in error, and the
    // code asserted is the connect's "core_start_failed".
    const CancelCase cases[] = {
        {"connect later succeeds",
         Outcome::success(),
         Outcome::success(),
         ConnectionStatus::disconnected,
         {},
         false},
        {"connect later fails",
         Outcome::fail(CoreStartFailed()),
         Outcome::success(),
         ConnectionStatus::disconnected,
         {},
         false},
        {"second repair fails", Outcome::fail(CoreStartFailed()), Outcome::fail(DisconnectFailed()),
         ConnectionStatus::error, "core_start_failed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        signIn();
        // Two toggles back to back: the first starts a connect, the second finds that connect
        // running and turns into a cancel.
        auto connect = launch(controller->toggleConnection());
        auto cancel = launch(controller->toggleConnection());
        // The host refuses the repair while the connect runs: the stop waits.
        EXPECT_TRUE(waitUntil([&] { return tunnel->count("repair") == 1 && tunnel->queued() == 0; }));
        // While the stop waits, the wish is already dropped and reconnects are suspended, but the
        // cancel task has not finished.
        EXPECT_TRUE(controller->stopping());
        EXPECT_FALSE(cancel.finished());
        EXPECT_FALSE(controller->wantsConnection());
        EXPECT_TRUE(controller->reconnectSuspended());

        tunnel->open("connect", c.connect);
        EXPECT_TRUE(waitUntil([&] { return tunnel->waiting("repair") == 1 && tunnel->queued() == 0; }));
        EXPECT_TRUE(controller->stopping());
        // Every later request joined the repair in flight.
        EXPECT_EQ(tunnel->count("repair"), 2u);
        tunnel->open("repair", c.finalRepair);
        EXPECT_TRUE(answerAll([&] { return connect.finished() && cancel.finished(); }));
        // Still two repairs after the final one is answered, so a failing final repair is not
        // retried.
        EXPECT_EQ(tunnel->count("repair"), 2u);
        EXPECT_EQ(controller->status(), c.status);
        EXPECT_EQ(controller->errorCode(), c.errorCode);
        EXPECT_EQ(controller->repairRequired(), c.repairRequired);
        // Neither stopping nor busy may outlive the cancel.
        EXPECT_FALSE(controller->stopping());
        EXPECT_FALSE(controller->busy());
        controller->dispose();
    }
}

// With no connect of the controller's own in flight, the first failed repair ends the cancel: one
// repair, error status with the code "core_start_failed" and repair required.
TEST_F(ControllerTest, WithoutAConnectInFlightTheFirstFailedStopIsFinal) {
    signIn();
    // The connecting status comes only from a host event, so the controller has no connect task to
    // wait for.
    tunnel->emitStatus(ConnectionStatus::connecting);
    settle();
    auto cancel = launch(controller->toggleConnection());
    EXPECT_TRUE(waitUntil([&] { return tunnel->waiting("repair") == 1; }));
    tunnel->open("repair", Outcome::fail(DisconnectFailed()));
    EXPECT_TRUE(waitUntil([&] { return cancel.finished(); }));
    EXPECT_EQ(tunnel->count("repair"), 1u);
    EXPECT_EQ(controller->status(), ConnectionStatus::error);
    EXPECT_EQ(controller->errorCode(), "core_start_failed");
    EXPECT_TRUE(controller->repairRequired());
}

// --- Decision: a disconnect the user asks for runs when the guard frees ------------

TEST_F(ControllerTest, ADisconnectWaitsForTheGuardInsteadOfBeingDropped) {
    // Runs the same scenario twice: once letting the guard free normally, once disposing the
    // controller before it frees.
    for (const bool disposeFirst : {false, true}) {
        SCOPED_TRACE(disposeFirst ? "disposed first" : "guard frees");
        make();
        connectUp();
        // The guarded body waits at the gate, so the guard stays held until the test opens it.
        auto gate = std::make_shared<testing::Gate>();
        std::function<QCoro::Task<void>()> body = [gate] { return waitAt(gate); };
        auto guarded = launch(Access::runGuarded(*controller, std::move(body), true));

        // A toggle from connected drops the wish and reports stopping at once, even though the
        // guard keeps the disconnect from running.
        auto toggle = launch(controller->toggleConnection());
        EXPECT_TRUE(controller->stopping());
        EXPECT_FALSE(controller->wantsConnection());
        // A second toggle meets stopping and finishes at once without adding anything.
        auto second = launch(controller->toggleConnection());
        EXPECT_TRUE(second.finished());
        EXPECT_TRUE(settle());
        // Nothing reaches the host while the guard is held.
        EXPECT_TRUE(tunnel->operations().empty());

        // When disposed first, the waiting disconnect is never sent and the tunnel stays
        // connected; otherwise it runs once the guard frees and the tunnel ends down.
        if (disposeFirst) controller->dispose();
        gate->open();
        EXPECT_TRUE(answerAll([&] { return toggle.finished() && guarded.finished(); }));
        EXPECT_EQ(tunnel->operations(), disposeFirst ? Ops{} : Ops{"disconnect"});
        EXPECT_EQ(controller->status(),
                  disposeFirst ? ConnectionStatus::connected : ConnectionStatus::disconnected);
        EXPECT_FALSE(controller->stopping());
        controller->dispose();
    }
}

// Guarded body that waits at the gate and then fails with ApiUnavailable, so the failure lands
// after a disconnect has already queued behind the guard.
QCoro::Task<void> failAtGate(std::shared_ptr<testing::Gate> gate) {
    // The pass is taken before it is awaited, so the wait starts as soon as this body is entered.
    auto passing = gate->pass();
    co_await std::move(passing);
    throw ApiUnavailable();
}

// The caller of a guarded run reads the code it left, as the retry dialog does.
QCoro::Task<void> runFailingAndRead(std::shared_ptr<SessionController> controller,
                                    std::shared_ptr<testing::Gate> gate,
                                    std::shared_ptr<std::optional<std::string>> seen) {
    // Runs failAtGate under the guard and, once the guarded run returns, stores the controller's
    // error code in seen.
    std::function<QCoro::Task<void>()> body = [gate] { return failAtGate(gate); };
    auto guarded = Access::runGuarded(*controller, std::move(body), true);
    // The test expects seen to hold "api_unavailable", so the guarded run has to return normally
    // here with the failure recorded as the error code rather than thrown.
    co_await std::move(guarded);
    *seen = controller->errorCode();
}

// The disconnect waiting on the guard must not clear or overwrite the failed run's error code
// before that run's caller has read it, and still runs afterwards.
TEST_F(ControllerTest, AWaitingDisconnectLeavesTheFreedRunsFailureToItsCaller) {
    connectUp();
    auto gate = std::make_shared<testing::Gate>();
    auto seen = std::make_shared<std::optional<std::string>>();
    // The guarded run starts first and takes the guard; the toggle launched next can only wait for
    // it.
    auto guarded = launch(runFailingAndRead(controller, gate, seen));
    auto toggle = launch(controller->toggleConnection());
    EXPECT_TRUE(controller->stopping());

    gate->open();
    EXPECT_TRUE(answerAll([&] { return toggle.finished() && guarded.finished(); }));
    EXPECT_EQ(*seen, std::optional<std::string>("api_unavailable"));
    // The disconnect still ran, afterwards.
    EXPECT_EQ(tunnel->operations(), Ops{"disconnect"});
    EXPECT_EQ(controller->status(), ConnectionStatus::disconnected);
    EXPECT_FALSE(controller->stopping());
}

// --- Status listener ------------------------------------------------------------------

TEST_F(ControllerTest, AnUnwantedConnectionIsTakenDownQuietly) {
    // Signed in with no wish, the host reports connected: listeners must see disconnected straight
    // away, a repair takes the tunnel down, and its failure stays quiet.
    signIn();
    std::vector<ConnectionStatus> shown;
    // Records the status at every change notification so the first status shown can be checked.
    QObject::connect(controller.get(), &SessionController::changed,
                     [&] { shown.push_back(controller->status()); });
    tunnel->emitStatus(ConnectionStatus::connected);
    EXPECT_TRUE(waitUntil([&] { return tunnel->waiting("repair") == 1; }));
    ASSERT_FALSE(shown.empty());
    // The unwanted connection is never shown as connected; the first notification already reads
    // disconnected.
    EXPECT_EQ(shown.front(), ConnectionStatus::disconnected);
    tunnel->open("repair", Outcome::fail(DisconnectFailed()));
    EXPECT_TRUE(settle());
    // No uncaught error and no repair offered even though the quiet repair failed, and the wish
    // stays false.
    EXPECT_EQ(uncaughtErrors, 0);
    EXPECT_FALSE(controller->repairRequired());
    EXPECT_FALSE(controller->wantsConnection());
}

// When the host reports connected while the connection is wanted, only the connection-failure
// codes are cleared; request, lease and API codes stay.
TEST_F(ControllerTest, ConnectedClearsOnlyConnectionFailureCodes) {
    struct Case {
        const char* code;
        bool cleared;
    };
    // The first three codes must be cleared by connected and the last three kept.
    for (const Case c : {Case{"core_start_failed", true}, Case{"unexpected_failure", true},
                         Case{"node_configuration_invalid", true}, Case{"request_timeout", false},
                         Case{"no_usable_node", false}, Case{"api_unavailable", false}}) {
        SCOPED_TRACE(c.code);
        make();
        signIn();
        // The wish is already set, so connected is welcome and no operation should follow.
        Access::setWantsConnection(*controller, true);
        Access::setErrorCode(*controller, c.code);
        tunnel->emitStatus(ConnectionStatus::connected);
        EXPECT_TRUE(settle());
        EXPECT_EQ(controller->status(), ConnectionStatus::connected);
        EXPECT_EQ(controller->errorCode().has_value(), !c.cleared);
        EXPECT_TRUE(tunnel->operations().empty());
        controller->dispose();
    }
}

// A host error event sets only the error status, without offering a repair or scheduling a
// reconcile; stream errors from the tunnel and from system events each count as one uncaught error
// and change no status.
TEST_F(ControllerTest, ErrorEventsAndStreamErrorsChangeOnlyWhatTheySay) {
    connectUp();
    tunnel->emitStatus(ConnectionStatus::error);
    EXPECT_TRUE(settle());
    EXPECT_EQ(controller->status(), ConnectionStatus::error);
    EXPECT_FALSE(controller->repairRequired());
    EXPECT_FALSE(controller->reconcilePending());

    // A tunnel stream error raises the uncaught count to one and leaves the error status as it
    // was.
    tunnel->emitError(std::make_exception_ptr(std::runtime_error("stream")));
    EXPECT_TRUE(settle());
    EXPECT_EQ(uncaughtErrors, 1);
    EXPECT_EQ(controller->status(), ConnectionStatus::error);

    // The system-events stream error is awaited with waitUntil instead of settle before the count
    // reaches two.
    systemEvents->sendError(std::make_exception_ptr(std::runtime_error("events")));
    EXPECT_TRUE(waitUntil([&] { return uncaughtErrors == 2; }));
}

// --- Reconcile ------------------------------------------------------------------------

struct ReconcileCase {
    // One reconcile scenario: the wish set beforehand, which trigger starts it, what the host
    // answers, whether the snapshot has nodes, and the expected operations, status and wish
    // afterwards.
    const char* name;
    bool wants;
    // True triggers the reconcile through a network loss followed by its return; false through
    // onAppResumed.
    bool restartAfterNetworkLoss;
    // Used both as the answer to the status query and as the fake host's status.
    ConnectionStatus answer;
    // False clears the snapshot's nodes, leaving no lease to connect with.
    bool nodes;
    Ops sent;
    ConnectionStatus status;
    bool wantsAfter;
};

// A reconcile queries the host status and then connects, keeps, restarts, repairs or does nothing
// so the tunnel matches the wish.
TEST_F(ControllerTest, ReconcileBringsTheTunnelToTheWish) {
    using S = ConnectionStatus;
    // Worked reading of the last case: wanted, host connected, no nodes; the reconcile queries
    // status, refreshes the snapshot once, finds no lease, repairs, and ends disconnected with the
    // wish dropped.
    const ReconcileCase cases[] = {
        {"wanted and down: connect",
         true,
         false,
         S::disconnected,
         true,
         {"status", "connect"},
         S::connected,
         true},
        {"wanted and up: keep", true, false, S::connected, true, {"status"}, S::connected, true},
        {"wanted, up, after network loss: restart",
         true,
         true,
         S::connected,
         true,
         {"status", "repair", "connect"},
         S::connected,
         true},
        {"wanted and failed: restart",
         true,
         false,
         S::error,
         true,
         {"status", "repair", "connect"},
         S::connected,
         true},
        {"unwanted and up: repair",
         false,
         false,
         S::connected,
         true,
         {"status", "repair"},
         S::disconnected,
         false},
        {"unwanted and down: nothing",
         false,
         false,
         S::disconnected,
         true,
         {"status"},
         S::disconnected,
         false},
        {"no lease: refresh, then give up",
         true,
         false,
         S::connected,
         false,
         {"status", "repair"},
         S::disconnected,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        // The same snapshot is signed in with and served by the gateways, so a refresh during the
        // reconcile returns it unchanged.
        auto snapshot = activeSnapshot();
        if (!c.nodes) snapshot.nodes.clear();
        signIn(snapshot);
        gateways.state().snapshots = {snapshot};
        gateways.state().requests.clear();
        Access::setWantsConnection(*controller, c.wants);
        if (c.restartAfterNetworkLoss) {
            systemEvents->send(SystemEvent::networkUnavailable);
            systemEvents->send(SystemEvent::networkAvailable);
        } else {
            controller->onAppResumed();
        }
        // The fake answers host calls by itself from here on, with this case's status.
        answerByItself(c.answer);
        tunnel->hostStatus = c.answer;
        // Waits for the single status query, then for the reconcile to finish, before reading the
        // result.
        EXPECT_TRUE(waitUntil([&] { return tunnel->count("status") == 1; }));
        EXPECT_TRUE(reconciled());
        EXPECT_EQ(tunnel->operations(), c.sent);
        EXPECT_EQ(controller->status(), c.status);
        EXPECT_EQ(controller->wantsConnection(), c.wantsAfter);
        // Both the restart mark and the repair offer must be cleared whatever path the reconcile
        // took.
        EXPECT_FALSE(controller->restartAfterNetworkLoss());
        EXPECT_FALSE(controller->repairRequired());
        // One gateway request, a snapshot refresh, only in the case with no nodes.
        EXPECT_EQ(gateways.requests().size(), c.nodes ? 0u : 1u);
        controller->dispose();
    }
}

// When the reconcile's connect fails, the error is recorded and a repair offered but the wish
// stays; only a denied permission also suspends further reconnects.
TEST_F(ControllerTest, ReconcileFailuresKeepTheWish) {
    for (const bool denied : {false, true}) {
        SCOPED_TRACE(denied ? "permission denied" : "core start");
        make();
        signIn();
        Access::setWantsConnection(*controller, true);
        // The status query answers disconnected, so the reconcile goes on to a connect that fails
        // with the chosen error.
        tunnel->answerByItself("status", Outcome::answer(ConnectionStatus::disconnected));
        tunnel->answerByItself(
            "connect", denied ? Outcome::fail(VpnPermissionDenied()) : Outcome::fail(CoreStartFailed()));
        controller->onAppResumed();
        EXPECT_TRUE(waitUntil([&] { return tunnel->count("connect") == 1; }));
        EXPECT_TRUE(reconciled());
        EXPECT_EQ(controller->errorCode(), denied ? "vpn_permission_denied" : "core_start_failed");
        EXPECT_EQ(controller->status(), ConnectionStatus::error);
        EXPECT_TRUE(controller->repairRequired());
        EXPECT_TRUE(controller->wantsConnection());
        EXPECT_EQ(controller->reconnectSuspended(), denied);
        controller->dispose();
    }
}

// Tunnel drops inside the throttle window are deferred, not dropped, and the throttle follows the
// monotonic clock rather than the wall clock.
TEST_F(ControllerTest, AThrottledReconcileRunsOnceTheWindowHasPassed) {
    // Set before make() so the new controller is built with the 200ms window.
    timings.reconcileThrottle = 200ms;
    make();
    connectUp();
    answerByItself(ConnectionStatus::disconnected);

    // The first drop is reconciled at once and reconnects.
    tunnel->emitStatus(ConnectionStatus::disconnected);
    EXPECT_TRUE(waitUntil([&] { return tunnel->count("connect") == 1; }));
    EXPECT_TRUE(reconciled());

    // A second drop inside the window; the wall clock stepping back changes nothing.
    now -= 1h;
    tunnel->hostStatus = ConnectionStatus::disconnected;
    tunnel->emitStatus(ConnectionStatus::disconnected);
    // The second drop inside the window is deferred with a delay above 100ms and stays pending
    // with no new connect.
    EXPECT_TRUE(waitUntil([&] { return Access::reconcileDelay(*controller) > 100ms; }));
    EXPECT_TRUE(controller->reconcilePending());
    EXPECT_EQ(tunnel->count("connect"), 1u);

    // Advancing the monotonic clock by the full window releases the deferred reconcile, which
    // connects a second time.
    monotonic += 200ms;
    EXPECT_TRUE(waitUntil([&] { return tunnel->count("connect") == 2; }));
    EXPECT_TRUE(reconciled());
}

// Network loss and return, wake and sleep, and a suspended state each shape the reconcile
// differently; each part uses a fresh controller.
TEST_F(ControllerTest, SystemEventsDriveTheReconcile) {
    // Network lost while connected, then back: repair and connect again.
    connectUp();
    // Host calls answer connected by themselves and the host reports connected, as though the
    // tunnel survived the loss.
    answerByItself(ConnectionStatus::connected);
    tunnel->hostStatus = ConnectionStatus::connected;
    systemEvents->send(SystemEvent::networkUnavailable);
    // Losing the network while connected sets the unavailable flag and marks a restart.
    EXPECT_TRUE(waitUntil([&] { return controller->networkUnavailable(); }));
    EXPECT_TRUE(controller->restartAfterNetworkLoss());
    systemEvents->send(SystemEvent::networkAvailable);
    EXPECT_TRUE(waitUntil([&] { return !controller->networkUnavailable(); }));
    EXPECT_TRUE(waitUntil([&] { return tunnel->count("connect") == 1; }));
    EXPECT_TRUE(reconciled());
    // On return the marked restart queries status, repairs and connects again even though the host
    // answered connected.
    EXPECT_EQ(tunnel->operations(), (Ops{"status", "repair", "connect"}));
    controller->dispose();

    // Wake schedules with its own delay; sleep cancels.
    make();
    signIn();
    Access::setWantsConnection(*controller, true);
    // A sleep right after a wake cancels the reconcile the wake scheduled; flushPosted runs the
    // queued events so the pending flag can be checked.
    systemEvents->send(SystemEvent::wake);
    systemEvents->send(SystemEvent::sleep);
    EXPECT_TRUE(flushPosted());
    EXPECT_FALSE(controller->reconcilePending());
    // The host reads disconnected but the status query answers connected; only "status" is sent,
    // so the reconcile acts on the query's answer.
    tunnel->hostStatus = ConnectionStatus::disconnected;
    tunnel->answerByItself("status", Outcome::answer(ConnectionStatus::connected));
    systemEvents->send(SystemEvent::wake);
    EXPECT_TRUE(waitUntil([&] { return controller->reconcilePending(); }));
    // A wake schedules its reconcile with the configured wake delay rather than the throttle.
    EXPECT_EQ(Access::reconcileDelay(*controller), timings.wakeReconnectDelay);
    EXPECT_TRUE(waitUntil([&] { return tunnel->count("status") == 1; }));
    EXPECT_TRUE(reconciled());
    EXPECT_EQ(tunnel->operations(), Ops{"status"});
    controller->dispose();

    // Suspended: nothing.
    make();
    signIn();
    std::function<QCoro::Task<void>()> denied = [] {
        return failWith(std::make_exception_ptr(VpnPermissionDenied()));
    };
    runSync(Access::runGuarded(*controller, std::move(denied), true));
    Access::setWantsConnection(*controller, true);
    // With reconnects suspended, resuming finishes the reconcile without any host call, not even a
    // status query.
    controller->onAppResumed();
    EXPECT_TRUE(reconciled());
    EXPECT_TRUE(tunnel->operations().empty());
}

// --- Commands that meet a reconcile's connect ------------------------------------------

// Starts a reconcile whose connect then waits for the test; the status reads "connecting"
// (a TUN connect of a fake that prepares waits at "prepare", and the status reads
// "disconnected").
void startReconcileConnect(ControllerTest& t, SystemEvent trigger) {
    // Signed in and wanted, with status answered disconnected, so the triggered reconcile goes on
    // to a connect that the fake holds.
    t.signIn();
    Access::setWantsConnection(*t.controller, true);
    t.tunnel->answerByItself("status", Outcome::answer(ConnectionStatus::disconnected));
    t.systemEvents->send(trigger);
    // Ready once exactly one call waits, the connect, and nothing is still queued in the fake.
    ASSERT_TRUE(waitUntil([&] {
        return t.tunnel->count("connect") == 1 && t.tunnel->waitingTotal() == 1 && t.tunnel->queued() == 0;
    }));
    ASSERT_TRUE(t.controller->reconciling());
}

// One collision between a user command and the connect a wake's reconcile already has in flight.
struct ReconcileRaceCase {
    const char* name;
    bool retry;  // else a toggle while the status still reads disconnected
    // How the reconcile's held connect ends once the test opens it.
    Outcome reconcileConnect;
    Ops sent;
};

// Retry and toggle wait for the reconcile's connect instead of starting their own, then act on its
// result; every case ends connected with no error and the wish kept.
TEST_F(ControllerTest, RetryAndToggleActOnAReconcilesConnectInsteadOfCollidingWithIt) {
    const auto ok = Outcome::success();
    const auto broken = Outcome::fail(CoreStartFailed());
    // Worked reading: when the reconcile's connect fails, a toggle connects once more, while a
    // retry first disconnects and then connects, giving four operations.
    const ReconcileRaceCase cases[] = {
        {"toggle, the reconcile connects", false, ok, {"status", "connect"}},
        {"retry, the reconcile connects", true, ok, {"status", "connect"}},
        {"toggle, the reconcile fails", false, broken, {"status", "connect", "connect"}},
        {"retry, the reconcile fails", true, broken, {"status", "connect", "disconnect", "connect"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        startReconcileConnect(*this, SystemEvent::wake);
        // The toggle's moment: the reconcile's "connecting" has not arrived yet.
        if (!c.retry) Access::setStatus(*controller, ConnectionStatus::disconnected);
        // The command must still be waiting after settling, and nothing new reaches the host
        // beyond the reconcile's status and connect.
        auto command = launch(c.retry ? controller->retryConnection() : controller->toggleConnection());
        EXPECT_TRUE(settle());
        EXPECT_FALSE(command.finished());
        EXPECT_EQ(tunnel->operations(), (Ops{"status", "connect"}));

        // Releasing the reconcile's connect lets the waiting command go on, and the check waits
        // for both the command and the reconcile to end.
        tunnel->open("connect", c.reconcileConnect);
        EXPECT_TRUE(answerAll([&] { return command.finished() && !controller->reconciling(); }));
        EXPECT_EQ(tunnel->operations(), c.sent);
        EXPECT_EQ(controller->status(), ConnectionStatus::connected);
        EXPECT_FALSE(controller->errorCode());
        EXPECT_FALSE(controller->repairRequired());
        EXPECT_TRUE(controller->wantsConnection());
        controller->dispose();
    }
}

// A toggle waiting on a reconcile's connect becomes a connect; a second toggle after the host
// reports connecting cancels, and the cancel wins: one connect in total, ending down with no wish
// and no error.
TEST_F(ControllerTest, ACancelWhileACommandWaitsForTheReconcileWins) {
    startReconcileConnect(*this, SystemEvent::wake);
    // Forced back to disconnected so the first toggle connects rather than cancels.
    Access::setStatus(*controller, ConnectionStatus::disconnected);
    auto connect = launch(controller->toggleConnection());
    tunnel->emitStatus(ConnectionStatus::connecting);
    EXPECT_TRUE(settle());
    auto cancel = launch(controller->toggleConnection());
    EXPECT_TRUE(controller->stopping());

    EXPECT_TRUE(
        answerAll([&] { return connect.finished() && cancel.finished() && !controller->reconciling(); }));
    EXPECT_EQ(tunnel->count("connect"), 1u);
    EXPECT_EQ(controller->status(), ConnectionStatus::disconnected);
    EXPECT_FALSE(controller->wantsConnection());
    EXPECT_FALSE(controller->errorCode());
}

// A toggle waits for a reconcile while a portal page takes the guard: the connect cannot run,
// so it leaves no wish, no operation and no record behind, and a later wake keeps the tunnel
// down.
TEST_F(ControllerTest, AToggleThatWaitedGivesUpWhenAnotherRunHoldsTheGuard) {
    // Wake starts a reconcile that holds at its status query; a toggle waits on it while the
    // website command takes the guard.
    signIn();
    bool operationSeen = false;
    // Latches true if any change notification ever shows an operation running.
    QObject::connect(controller.get(), &SessionController::changed,
                     [&] { operationSeen = operationSeen || controller->operationRunning(); });
    systemEvents->send(SystemEvent::wake);
    ASSERT_TRUE(waitUntil([&] { return tunnel->waiting("status") == 1; }));
    auto toggle = launch(controller->toggleConnection());
    // Holds the quick-login gateway call so the website command keeps the guard.
    gateways.state().quickLoginGate = std::make_shared<testing::Gate>();
    auto website = launch(controller->openWebsite());
    EXPECT_TRUE(controller->busy());
    EXPECT_FALSE(toggle.finished());

    // The reconcile finds the tunnel failed and cannot take it down.
    tunnel->open("status", Outcome::answer(ConnectionStatus::error));
    // The reconcile tries to take the failed tunnel down and the repair fails.
    EXPECT_TRUE(waitUntil([&] { return tunnel->waiting("repair") == 1; }));
    tunnel->open("repair", Outcome::fail(DisconnectFailed()));
    EXPECT_TRUE(waitUntil([&] { return toggle.finished(); }));
    // The waiting toggle finishes with the repair's "disconnect_failed", without the wish and
    // without any operation ever shown running.
    EXPECT_EQ(controller->errorCode(), std::optional<std::string>("disconnect_failed"));
    EXPECT_FALSE(controller->wantsConnection());
    EXPECT_FALSE(operationSeen);

    gateways.state().quickLoginGate->open();
    EXPECT_TRUE(waitUntil([&] { return website.finished() && !controller->busy(); }));
    // No connection.connect record was written to the events log.
    EXPECT_EQ(eventsLog().find("connection.connect"), std::string::npos) << eventsLog();

    // A later wake finds the host down and sends only a status query, so the toggle left no wish
    // behind.
    answerByItself(ConnectionStatus::disconnected);
    tunnel->hostStatus = ConnectionStatus::disconnected;
    systemEvents->send(SystemEvent::wake);
    EXPECT_TRUE(waitUntil([&] { return tunnel->count("status") == 2; }));
    EXPECT_TRUE(reconciled());
    EXPECT_EQ(tunnel->operations(), (Ops{"status", "repair", "status"}));
    EXPECT_FALSE(controller->wantsConnection());
}

// One sign-out landing while a wake's reconcile is connecting; the last two fields are the
// operations expected and whether the session ends.
struct SignOutRaceCase {
    const char* name;
    bool tun;  // the reconcile's TUN connect is still preparing: the status reads disconnected
    Outcome reconcileConnect;
    Outcome takeDown;  // the repair of the connection that came up unwanted
    // Expected operations in recorded order.
    Ops sent;
    // False when the tunnel cannot be brought down and the session must stay.
    bool signedOut;
};

// A sign-out while a reconcile connects after a wake waits for that connect, then stops
// whatever it left; the session ends only once the tunnel is down, and stays (with the repair
// offered) when it cannot be brought down.
TEST_F(ControllerTest, ASignOutWaitsForAReconcilesConnectAndStopsWhatItLeft) {
    const auto ok = Outcome::success();
    // The operations whenever the reconcile's connect comes up: status, connect, the listener's
    // repair, then the disconnect of the sign-out.
    const Ops refusedStop{"status", "connect", "repair", "disconnect"};
    const SignOutRaceCase cases[] = {
        {"system proxy, connecting", false, ok, ok, refusedStop, true},
        {"TUN, preparing", true, ok, ok, refusedStop, true},
        {"the reconcile's connect fails",
         false,
         Outcome::fail(CoreStartFailed()),
         ok,
         {"status", "connect", "disconnect"},
         true},
        {"the tunnel cannot be stopped", true, ok, Outcome::fail(DisconnectFailed()), refusedStop, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        // The TUN variant has the fake's TUN connect wait at "prepare" first, and selects TUN
        // capture before the reconcile starts.
        if (c.tun) {
            tunnel->tunPrepares = true;
            runSync(controller->selectCaptureMode(CaptureMode::tun));
        }
        startReconcileConnect(*this, SystemEvent::wake);
        // A system-proxy connect already reads connecting; a preparing TUN connect still reads
        // disconnected.
        EXPECT_EQ(controller->status(),
                  c.tun ? ConnectionStatus::disconnected : ConnectionStatus::connecting);

        // The sign-out waits: logging out, still signed in, and nothing sent beyond the
        // reconcile's calls.
        auto signOut = launch(controller->logout());
        EXPECT_TRUE(settle());
        EXPECT_FALSE(signOut.finished());
        EXPECT_TRUE(controller->loggingOut());
        EXPECT_TRUE(controller->signedIn());
        EXPECT_EQ(tunnel->operations(), (Ops{"status", "connect"}));

        // Releases the TUN preparation so the held connect becomes the one waiting.
        if (c.tun) {
            tunnel->open("prepare");
            EXPECT_TRUE(waitUntil([&] { return tunnel->waiting("connect") == 1; }));
        }
        tunnel->open("connect", c.reconcileConnect);
        if (!c.reconcileConnect.failure) {
            // The connection comes up unwanted: the status listener takes it down, and the
            // sign-out's stop, refused meanwhile, joins that repair.
            EXPECT_TRUE(waitUntil([&] { return tunnel->count("disconnect") == 1 && tunnel->queued() == 0; }));
            // Answers the held repair with the case's take-down outcome.
            tunnel->open("repair", c.takeDown);
        }
        EXPECT_TRUE(answerAll([&] { return signOut.finished() && !controller->reconciling(); }));
        EXPECT_EQ(tunnel->operations(), c.sent);
        EXPECT_FALSE(controller->loggingOut());
        EXPECT_FALSE(controller->wantsConnection());
        // The controller and the session service agree on whether the session ended.
        EXPECT_EQ(controller->signedIn(), !c.signedOut);
        EXPECT_EQ(sessionService->session().has_value(), !c.signedOut);
        if (c.signedOut) {
            EXPECT_EQ(tunnel->hostStatus, ConnectionStatus::disconnected);
            EXPECT_EQ(controller->status(), ConnectionStatus::disconnected);
            EXPECT_FALSE(controller->errorCode());
        } else {
            EXPECT_EQ(controller->errorCode(), std::optional<std::string>("disconnect_failed"));
            EXPECT_EQ(controller->status(), ConnectionStatus::error);
            EXPECT_TRUE(controller->repairRequired());

            // Repair, then sign out.
            tunnel->answerByItself("repair", Outcome::success());
            runSync(controller->repairConnection());
            EXPECT_FALSE(controller->repairRequired());
            runSync(controller->logout());
            EXPECT_FALSE(controller->signedIn());
            EXPECT_FALSE(controller->errorCode());
        }
        controller->dispose();
    }
}

// --- Switches -------------------------------------------------------------------------

struct SwitchCase {
    // One node or routing switch on a connected tunnel: how its connect and verification end, how
    // an eventual rollback ends, and the expected end state and log record.
    const char* name;
    bool node;  // else routing
    Outcome connect;
    std::optional<Outcome> verify;  // none: the verification times out
    // Absent when the switch never rolls back.
    std::optional<Outcome> rollbackConnect;
    // Absent when the rollback's verification is never reached.
    std::optional<Outcome> rollbackVerify;
    // Checked only for node switches, whose task returns a value.
    bool result;
    ConnectionStatus status;
    std::optional<std::string> errorCode;
    bool repairRequired;
    bool wantsConnection;
    const char* cleanup;  // of the recorded line; nullptr: none
};

// A switch reconnects to the target and verifies it; when the connect fails or the verification
// reads down or times out, it rolls back to the previous node and routing, and only a failed
// rollback leaves an error with a repair.
TEST_F(ControllerTest, SwitchesVerifyAndRollBack) {
    using S = ConnectionStatus;
    const auto ok = Outcome::success();
    const auto up = Outcome::answer(S::connected);
    const auto down = Outcome::answer(S::disconnected);
    const auto broken = Outcome::fail(CoreStartFailed());
    // Worked reading of "routing rollback fails": the switch's connect fails, the rollback connect
    // succeeds but its verification reads down, so the end is error with "core_start_failed", a
    // repair sent, the wish dropped and a "failed" cleanup record.
    const SwitchCase cases[] = {
        {"node switched", true, ok, up, {}, {}, true, S::connected, {}, false, true, nullptr},
        {"routing switched", false, ok, up, {}, {}, true, S::connected, {}, false, true, nullptr},
        {"node rolled back",
         true,
         broken,
         {},
         ok,
         up,
         false,
         S::connected,
         "node_switch_failed",
         false,
         true,
         "completed"},
        {"routing rolled back",
         false,
         broken,
         {},
         ok,
         up,
         false,
         S::connected,
         "routing_switch_failed",
         false,
         true,
         "completed"},
        {"verification reads down", true, ok, down, ok, up, false, S::connected, "node_switch_failed", false,
         true, "completed"},
        {"verification times out", true, ok, std::nullopt, ok, up, false, S::connected, "node_switch_failed",
         false, true, "completed"},
        {"rollback fails",
         true,
         broken,
         {},
         broken,
         {},
         false,
         S::error,
         "core_start_failed",
         true,
         false,
         "failed"},
        {"routing rollback fails",
         false,
         broken,
         {},
         ok,
         down,
         false,
         S::error,
         "core_start_failed",
         true,
         false,
         "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the events log so each case reads only its own records.
        QFile::remove(scope.path() + "/Orvanel/Diagnostics/events.log");
        // A verification answered by the test gets 2s; the time-out case gets 50ms so its status
        // query expires quickly.
        timings.engineVerification = c.verify ? 2s : 50ms;
        make();
        // Connects to node-1 with rule routing first, then clears the calls so only the switch's
        // calls are inspected.
        signIn(twoNodes());
        auto toggle = launch(controller->toggleConnection());
        EXPECT_TRUE(waitUntil([&] { return tunnel->waiting("connect") == 1; }));
        tunnel->open("connect");
        EXPECT_TRUE(waitUntil([&] { return toggle.finished(); }));
        tunnel->clearCalls();

        // While the switch runs the controller is busy, and a node switch shows its target as
        // pending.
        Running running = c.node ? launch(controller->selectNode("node-2"))
                                 : launch(controller->selectRoutingMode(RoutingMode::global));
        EXPECT_TRUE(controller->busy());
        if (c.node) {
            EXPECT_EQ(controller->pendingNodeId(), "node-2");
        }
        EXPECT_TRUE(waitUntil([&] { return tunnel->waiting("connect") == 1; }));
        // The switch's connect targets node-2 with rule routing, or node-1 with global routing.
        const auto target = tunnel->calls().back();
        EXPECT_EQ(target.leaseId, c.node ? "node-2" : "node-1");
        EXPECT_EQ(target.routingMode, c.node ? RoutingMode::rule : RoutingMode::global);
        tunnel->open("connect", c.connect);
        // After a successful connect the switch verifies with a status query; with no verify
        // outcome that query is left waiting until it times out.
        if (!c.connect.failure) {
            EXPECT_TRUE(waitUntil([&] { return tunnel->waiting("status") == 1; }));
            if (c.verify) tunnel->open("status", *c.verify);
        }
        // The rollback connect always returns to node-1 with rule routing.
        if (c.rollbackConnect) {
            EXPECT_TRUE(waitUntil([&] { return tunnel->waiting("connect") == 1; }));
            const auto back = tunnel->calls().back();
            EXPECT_EQ(back.leaseId, "node-1");
            EXPECT_EQ(back.routingMode, RoutingMode::rule);
            tunnel->open("connect", *c.rollbackConnect);
        }
        if (c.rollbackVerify) {
            EXPECT_TRUE(waitUntil([&] { return tunnel->waiting("status") >= 1; }));
            // Answers every waiting status query with the rollback outcome until open reports none
            // left.
            while (tunnel->open("status", *c.rollbackVerify)) {
            }
        }
        EXPECT_TRUE(answerAll([&] { return running.finished(); }));
        if (c.node) {
            EXPECT_EQ(*running.value, c.result);
        }
        EXPECT_EQ(controller->status(), c.status);
        EXPECT_EQ(controller->errorCode(), c.errorCode);
        EXPECT_EQ(controller->repairRequired(), c.repairRequired);
        EXPECT_EQ(controller->wantsConnection(), c.wantsConnection);
        // Selection and routing change only when the switch succeeded, and the pending node is
        // cleared in every case.
        EXPECT_EQ(controller->selectedNodeId(), c.node && c.result ? "node-2" : "node-1");
        EXPECT_EQ(controller->routingMode(), !c.node && c.result ? RoutingMode::global : RoutingMode::rule);
        EXPECT_EQ(controller->pendingNodeId(), std::nullopt);
        EXPECT_FALSE(controller->busy());
        // Exactly one repair when a repair is required, none otherwise.
        EXPECT_EQ(tunnel->count("repair"), c.repairRequired ? 1u : 0u);
        const std::string log = eventsLog();
        // Cases that roll back write a record with a cleanup field and a phase field; a switch
        // that succeeded writes nothing at all.
        if (c.cleanup) {
            EXPECT_NE(log.find(std::string(R"("cleanup":")") + c.cleanup + "\""), std::string::npos) << log;
            EXPECT_NE(log.find(R"("phase":")"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log, "");
        }
        controller->dispose();
    }
}

// selectNode answers without switching: true for the node already selected, false for an unknown
// node, false while connecting or while another run holds the guard; once idle and disconnected it
// selects node-2 without any host call.
TEST_F(ControllerTest, SelectNodeAnswersWithoutSwitchingWhenItCannot) {
    signIn(twoNodes());
    EXPECT_TRUE(runSync(controller->selectNode("node-1")));
    EXPECT_FALSE(runSync(controller->selectNode("node-9")));

    tunnel->emitStatus(ConnectionStatus::connecting);
    EXPECT_TRUE(settle());
    EXPECT_FALSE(runSync(controller->selectNode("node-2")));

    auto gate = std::make_shared<testing::Gate>();
    std::function<QCoro::Task<void>()> body = [gate] { return waitAt(gate); };
    auto guarded = launch(Access::runGuarded(*controller, std::move(body), true));
    // Forced disconnected so only the held guard stands in the way.
    Access::setStatus(*controller, ConnectionStatus::disconnected);
    EXPECT_FALSE(runSync(controller->selectNode("node-2")));
    gate->open();
    EXPECT_TRUE(waitUntil([&] { return guarded.finished(); }));

    EXPECT_TRUE(runSync(controller->selectNode("node-2")));
    EXPECT_EQ(controller->selectedNodeId(), "node-2");
    runSync(controller->selectRoutingMode(RoutingMode::global));
    EXPECT_EQ(controller->routingMode(), RoutingMode::global);
    // Neither the node nor the routing change reaches the host while the tunnel is down.
    EXPECT_TRUE(tunnel->operations().empty());
}

// Switching capture mode while connected disconnects, keeps the new mode, suspends reconnects and
// drops the wish instead of reconnecting.
TEST_F(ControllerTest, ACaptureSwitchWhileConnectedLeavesTheTunnelDown) {
    connectUp();
    auto running = launch(controller->selectCaptureMode(CaptureMode::tun));
    EXPECT_TRUE(controller->stopping());
    EXPECT_TRUE(answerAll([&] { return running.finished(); }));
    EXPECT_EQ(tunnel->operations(), Ops{"disconnect"});
    EXPECT_EQ(controller->captureMode(), CaptureMode::tun);
    EXPECT_EQ(controller->status(), ConnectionStatus::disconnected);
    EXPECT_TRUE(controller->reconnectSuspended());
    EXPECT_FALSE(controller->wantsConnection());
    EXPECT_FALSE(controller->stopping());
}

// --- Snapshot refresh -------------------------------------------------------------------

TEST_F(ControllerTest, RefreshStopsATunnelWhoseNodeIsGone) {
    // Connected on node-2 before a refresh that no longer contains it.
    signIn(twoNodes());
    EXPECT_TRUE(runSync(controller->selectNode("node-2")));
    auto toggle = launch(controller->toggleConnection());
    EXPECT_TRUE(answerAll([&] { return toggle.finished(); }));
    ASSERT_EQ(controller->status(), ConnectionStatus::connected);
    tunnel->clearCalls();

    // A latency for node-2 is planted so the refresh can be seen to clear all latencies.
    Access::setLatency(*controller, "node-2", ProbeDuration(1234));
    // The served snapshot holds only the one-node active snapshot, without node-2.
    gateways.state().snapshots = {activeSnapshot()};
    auto refresh = launch(controller->refreshSnapshot());
    EXPECT_TRUE(controller->refreshingSnapshot());
    EXPECT_TRUE(answerAll([&] { return refresh.finished(); }));
    // The refresh repairs the tunnel, falls back to node-1 and records no error.
    EXPECT_EQ(tunnel->operations(), Ops{"repair"});
    EXPECT_EQ(controller->status(), ConnectionStatus::disconnected);
    EXPECT_EQ(controller->selectedNodeId(), "node-1");
    EXPECT_TRUE(controller->latencies().empty());
    EXPECT_FALSE(controller->refreshingSnapshot());
    EXPECT_EQ(controller->errorCode(), std::nullopt);
}

// A refresh dropping the selected node while the tunnel is idle sends nothing and just falls back
// to node-1.
TEST_F(ControllerTest, RefreshLeavesAnIdleTunnelAloneAndKeepsTheSessionOnFailure) {
    signIn(twoNodes());
    EXPECT_TRUE(runSync(controller->selectNode("node-2")));
    gateways.state().snapshots = {activeSnapshot()};
    runSync(controller->refreshSnapshot());
    EXPECT_TRUE(tunnel->operations().empty());
    EXPECT_EQ(controller->selectedNodeId(), "node-1");

    // With the service signed out, the refresh fails with "authentication_failed" but the
    // controller stays signed in.
    runSync(sessionService->logout());
    runSync(controller->refreshSnapshot());
    EXPECT_EQ(controller->errorCode(), "authentication_failed");
    EXPECT_TRUE(controller->signedIn());
}

// A held refresh either times out with "request_timeout" or, when the session is reset meanwhile,
// is dropped without error; either way the served Premium plan is never applied and the snapshot
// keeps "Basic".
TEST_F(ControllerTest, RefreshTimesOutOrIsDroppedForAnOlderSession) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "session reset" : "time-out");
        // 30ms lets the held gateway call time out; 2s keeps it from timing out before the reset.
        timings.refreshTimeout = reset ? 2s : 30ms;
        make();
        signIn();
        gateways.state().snapshotGate = std::make_shared<testing::Gate>();
        auto premium = activeSnapshot();
        premium.account.planName = "Premium";
        gateways.state().snapshots = {premium};
        auto refresh = launch(controller->refreshSnapshot());
        // Reset first, then the gate opens, so the reply arrives for a session that no longer
        // exists.
        if (reset) Access::resetSession(*controller);
        if (reset) gateways.state().snapshotGate->open();
        EXPECT_TRUE(waitUntil([&] { return refresh.finished(); }));
        EXPECT_EQ(controller->errorCode(),
                  reset ? std::nullopt : std::optional<std::string>("request_timeout"));
        EXPECT_EQ(controller->snapshot()->account.planName, "Basic");
        EXPECT_FALSE(controller->refreshingSnapshot());
        // Releases the gate before disposing so no gateway call stays held, then drops it so the
        // next iteration starts without one.
        gateways.state().snapshotGate->open();
        controller->dispose();
        gateways.state().snapshotGate.reset();
    }
}

// --- Start-up, quit and disposal --------------------------------------------------------

TEST_F(ControllerTest, InitializeTakesDownATunnelLeftRunning) {
    // The host already reports connected before initialize; initialize sends its status query and
    // a repair together, both held at once.
    tunnel->emitStatus(ConnectionStatus::connected);
    auto init = launch(controller->initialize());
    EXPECT_TRUE(waitUntil([&] { return tunnel->waiting("status") == 1 && tunnel->waiting("repair") == 1; }));
    tunnel->open("status", Outcome::answer(ConnectionStatus::connected));
    EXPECT_TRUE(settle());
    // Answering the status query connected adds no second repair.
    EXPECT_EQ(tunnel->count("repair"), 1u);
    tunnel->open("repair");
    EXPECT_TRUE(waitUntil([&] { return init.finished(); }));
    // One repair in total; initialize ends disconnected with no repair offered, not initializing,
    // and system-proxy capture.
    EXPECT_EQ(tunnel->count("repair"), 1u);
    EXPECT_EQ(controller->status(), ConnectionStatus::disconnected);
    EXPECT_FALSE(controller->repairRequired());
    EXPECT_FALSE(controller->initializing());
    EXPECT_EQ(controller->captureMode(), CaptureMode::systemProxy);
}

// A failed status query during initialize leaves an error with a repair offered and writes a
// single runtime.failure line stamped from the fixture's clock.
TEST_F(ControllerTest, InitializeRecordsAFailedStatusQuery) {
    auto init = launch(controller->initialize());
    EXPECT_TRUE(waitUntil([&] { return tunnel->waiting("status") == 1; }));
    tunnel->open("status", Outcome::fail(CoreStartFailed()));
    EXPECT_TRUE(waitUntil([&] { return init.finished(); }));
    EXPECT_EQ(controller->status(), ConnectionStatus::error);
    EXPECT_TRUE(controller->repairRequired());
    EXPECT_EQ(eventsLog(), R"({"at":"2026-06-01T12:00:00.000Z","event":"runtime.failure"})"
                           "\n");
}

// Preference storage whose read finds nothing, whose write succeeds and whose remove fails.
class FailingStorage final : public PublicStateStorage {
public:
    QCoro::Task<std::optional<QByteArray>> read(std::string) const override { co_return std::nullopt; }
    QCoro::Task<void> write(std::string, QByteArray) const override { co_return; }
    QCoro::Task<void> remove(std::string) const override {
        // The body contains co_return, so this is a coroutine and the exception reaches whoever
        // awaits the task.
        throw std::runtime_error("locked");
        co_return;
    }
};

// Initialize removes the stored capture mode; a failing remove changes neither the status nor the
// repair offer.
TEST_F(ControllerTest, InitializeRemovesTheStoredCaptureMode) {
    auto storage = std::make_shared<WindowsPublicStateStorage>(WindowsPublicStateStorage::create());
    // The stored value is written once and survives the failing iteration, which uses the other
    // storage.
    runSync(storage->write("connection.capture-mode", "tun"));
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing" : "stored");
        preferences = failing ? std::shared_ptr<const PublicStateStorage>(std::make_shared<FailingStorage>())
                              : std::shared_ptr<const PublicStateStorage>(storage);
        make();
        tunnel->answerByItself("status", Outcome::answer(ConnectionStatus::disconnected));
        runSync(controller->initialize());
        EXPECT_EQ(controller->status(), ConnectionStatus::disconnected);
        EXPECT_FALSE(controller->repairRequired());
        controller->dispose();
    }
    // Read after both iterations, so the removal came from the iteration that used the real
    // storage.
    EXPECT_EQ(runSync(storage->read("connection.capture-mode")), std::nullopt);
}

// Quitting while connected drops the wish and swallows a failed disconnect without raising or
// notifying.
TEST_F(ControllerTest, PrepareToQuitSwallowsAFailedDisconnectWithoutNotifying) {
    connectUp();
    const auto notified = spy->count();
    auto quit = launch(controller->prepareToQuit());
    // Every host call is answered with a disconnect failure.
    EXPECT_TRUE(answerAll([&] { return quit.finished(); }, Outcome::fail(DisconnectFailed())));
    EXPECT_FALSE(*quit.error);
    EXPECT_FALSE(controller->wantsConnection());
    // Only the host's own status events notified.
    const auto eventsOnly = spy->count() - notified;
    // Exactly two notifications, both from host status events, and none from the controller's own
    // handling.
    EXPECT_EQ(eventsOnly, 2);
}

// dispose detaches every listener, and after that nothing notifies; dropping the last outside
// reference while a toggle runs leaves the controller alive until the toggle finishes.
TEST_F(ControllerTest, DisposeSilencesTheControllerAndDroppingItIsSafe) {
    connectUp();
    auto toggle = launch(controller->toggleConnection());
    controller->dispose();
    EXPECT_EQ(tunnel->listeners(), 0u);
    EXPECT_EQ(systemEvents->listeners(), 0u);
    const auto notified = spy->count();
    std::weak_ptr<SessionController> weak = controller;
    controller.reset();
    // The running toggle still holds the controller after the test's reference is gone.
    EXPECT_FALSE(weak.expired());
    EXPECT_TRUE(answerAll([&] { return toggle.finished(); }));
    EXPECT_EQ(spy->count(), notified);
    // Finishing the toggle released the last reference without any notification.
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace orvanel::controller_tests
