/*
 * Exercises the session controller's state rules through the shared fixture. It covers the
 * defaults after construction and how a guarded run turns each failure type into error code,
 * connection wish, status, repair and session flags. It also covers the one-at-a-time rule for
 * guarded runs and toggles, the single diagnostics line an operation run writes, the selected
 * lease against snapshot and clock, and probe idleness across session resets. Tests that loop over
 * rows call make() for a fresh controller per row and dispose() it at the row's end, so no state
 * carries into the next row. Private state is set and read through the fixture's Access helper.
 */
#include <stdexcept>

#include "apps/client/application/tests/session_controller_fixture.h"
#include "core/app_core/async/with_timeout.h"

namespace orvanel::controller_tests {
namespace {

// Checks both the typed getters and the named properties, which expose the same state as strings.
// The listener counts of one show that construction subscribes exactly once to the tunnel and to
// the system events.
TEST_F(ControllerTest, StartsSignedOutWithTheDocumentedDefaults) {
    EXPECT_FALSE(controller->signedIn());
    EXPECT_EQ(controller->status(), ConnectionStatus::disconnected);
    EXPECT_EQ(controller->routingMode(), RoutingMode::rule);
    EXPECT_EQ(controller->captureMode(), CaptureMode::systemProxy);
    EXPECT_EQ(controller->property("status").toString(), "disconnected");
    EXPECT_EQ(controller->property("captureMode").toString(), "systemProxy");
    EXPECT_EQ(controller->property("errorCode").toString(), "");
    EXPECT_EQ(controller->property("clientVersion").toString(), "1.0.1");
    EXPECT_EQ(controller->property("clientPlatform").toString(), "windows");
    EXPECT_EQ(controller->property("sessionKind").toString(), "");
    EXPECT_EQ(tunnel->listeners(), 1u);
    EXPECT_EQ(systemEvents->listeners(), 1u);

    // After the fixture's default sign-in, the session kind becomes "account" and the first node
    // is selected.
    signIn();
    EXPECT_TRUE(controller->property("signedIn").toBool());
    EXPECT_EQ(controller->property("sessionKind").toString(), "account");
    EXPECT_EQ(controller->property("selectedNodeId").toString(), "node-1");
}

// One row per failure: the exception the body throws, whether the run is asked to preserve the
// session, then the expected outcome. snapshotKept is compared with signedIn(), and
// sessionGenerationMoved with whether the generation differs from its value before the run.
struct GuardedCase {
    const char* name;
    std::exception_ptr failure;
    bool preserveSession;
    const char* errorCode;
    bool wantsConnection;
    ConnectionStatus status;
    bool repairRequired;
    bool reconnectSuspended;
    bool snapshotKept;
    bool sessionGenerationMoved;
};

// Read across the rows: a time-out or a plain error only sets a code and leaves the connection
// wanted and connected. Port, system-proxy, disconnect and core-start failures drop the wish, set
// status error and require repair. A permission denial suspends reconnecting. AuthenticationFailed
// ends the session only when preserveSession is false, which drops the snapshot and moves the
// generation.
TEST_F(ControllerTest, GuardedRunMapsEachFailure) {
    const auto connected = ConnectionStatus::connected;
    const auto error = ConnectionStatus::error;
    const GuardedCase cases[] = {
        {"wait time-out", std::make_exception_ptr(WaitTimeout()), false, "request_timeout", true, connected,
         false, false, true, false},
        {"plain error", std::make_exception_ptr(std::runtime_error("x")), false, "unexpected_failure", true,
         connected, false, false, true, false},
        {"port in use", std::make_exception_ptr(ProxyPortInUse()), true, "proxy_port_in_use", false, error,
         true, false, true, false},
        {"system proxy", std::make_exception_ptr(SystemProxyFailed()), true, "system_proxy_failed", false,
         error, true, false, true, false},
        {"disconnect", std::make_exception_ptr(DisconnectFailed()), true, "disconnect_failed", false, error,
         true, false, true, false},
        {"core start", std::make_exception_ptr(CoreStartFailed()), true, "core_start_failed", false, error,
         true, false, true, false},
        {"permission", std::make_exception_ptr(VpnPermissionDenied()), true, "vpn_permission_denied", true,
         connected, false, true, true, false},
        {"authentication kept", std::make_exception_ptr(AuthenticationFailed::instance()), true,
         "authentication_failed", true, connected, false, false, true, false},
        {"authentication ends the session", std::make_exception_ptr(AuthenticationFailed::instance()), false,
         "authentication_failed", true, connected, false, false, false, true},
        {"other failure", std::make_exception_ptr(ApiUnavailable()), false, "api_unavailable", true,
         connected, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the same baseline: signed in, wanting a connection and connected,
        // so every expected value is a change from that state.
        make();
        signIn();
        Access::setWantsConnection(*controller, true);
        Access::setStatus(*controller, ConnectionStatus::connected);
        const auto generation = controller->sessionGeneration();
        const auto notified = spy->count();
        // The lambda captures the exception_ptr by value, so it owns the failure independently of
        // the loop variable. failWith yields a task that rethrows it when awaited.
        std::function<QCoro::Task<void>()> body = [failure = c.failure] { return failWith(failure); };
        // runGuarded absorbs the body's failure and turns it into controller state instead of
        // rethrowing. runOperation, tested below, behaves the other way.
        EXPECT_NO_THROW(runSync(Access::runGuarded(*controller, std::move(body), c.preserveSession)));
        EXPECT_EQ(controller->errorCode(), std::optional<std::string>(c.errorCode));
        EXPECT_EQ(controller->wantsConnection(), c.wantsConnection);
        EXPECT_EQ(controller->status(), c.status);
        EXPECT_EQ(controller->repairRequired(), c.repairRequired);
        EXPECT_EQ(controller->reconnectSuspended(), c.reconnectSuspended);
        EXPECT_EQ(controller->signedIn(), c.snapshotKept);
        EXPECT_EQ(controller->sessionGeneration() != generation, c.sessionGenerationMoved);
        // busy is cleared on every failure path, so the next guarded run is not refused.
        EXPECT_FALSE(controller->busy());
        // Exactly two notifications reach the spy per guarded run, whatever the failure.
        EXPECT_EQ(spy->count() - notified, 2);
        controller->dispose();
    }
}

// The first body parks at a gate, so its run stays in progress and busy stays true. A second
// runGuarded started meanwhile returns without calling its body. After the gate opens, the first
// run ends cleanly, and errorCode staying empty shows the refused run recorded nothing.
TEST_F(ControllerTest, OneGuardedRunAtATime) {
    signIn();
    auto gate = std::make_shared<testing::Gate>();
    std::function<QCoro::Task<void>()> first = [gate] { return waitAt(gate); };
    auto running = launch(Access::runGuarded(*controller, std::move(first), true));
    EXPECT_TRUE(controller->busy());

    bool secondRan = false;
    // The flag is set before the failing task is returned, so any call of this body at all would
    // show.
    std::function<QCoro::Task<void>()> second = [&secondRan]() -> QCoro::Task<void> {
        secondRan = true;
        return failWith(std::make_exception_ptr(CoreStartFailed()));
    };
    runSync(Access::runGuarded(*controller, std::move(second), true));
    EXPECT_FALSE(secondRan);
    EXPECT_TRUE(controller->busy());

    gate->open();
    EXPECT_TRUE(waitUntil([&] { return running.finished(); }));
    EXPECT_FALSE(controller->busy());
    EXPECT_EQ(controller->errorCode(), std::nullopt);
}

// Two toggles launched in the same turn must yield a single connect. The second count, taken after
// every queued tunnel call is released, shows the second toggle did not send its own connect once
// the first finished.
TEST_F(ControllerTest, TwoTogglesInOneTurnSendOneConnect) {
    signIn();
    auto first = launch(controller->toggleConnection());
    auto second = launch(controller->toggleConnection());
    EXPECT_TRUE(settle());
    EXPECT_EQ(tunnel->count("connect"), 1u);
    EXPECT_TRUE(waitUntil([&] {
        // Each poll releases every queued tunnel call, oldest first. The loop body is empty
        // because the condition does the work.
        while (tunnel->openOldest()) {
        }
        return first.finished() && second.finished();
    }));
    EXPECT_EQ(tunnel->count("connect"), 1u);
}

// One row per operation run: the error code and status the body leaves, whether repair was forced
// before the run, and the expected text after the common head.
struct OperationCase {
    const char* operation;
    std::optional<std::string> errorCode;
    ConnectionStatus status;
    bool repairRequired;
    const char* line;  // after the common head; nullptr: nothing written
};

TEST_F(ControllerTest, OperationRunRecordsOneLine) {
    // The fixed start of every expected line, built from the fixture's clock and the opening of
    // the event field.
    const std::string head = R"({"at":"2026-06-01T12:00:00.000Z","event":")";
    const auto error = ConnectionStatus::error;
    const auto connected = ConnectionStatus::connected;
    const auto disconnected = ConnectionStatus::disconnected;
    const OperationCase cases[] = {
        {"connection.connect", std::nullopt, connected, false, nullptr},
        {"connection.disconnect", std::nullopt, disconnected, false, nullptr},
        {"connection.connect", "request_timeout", disconnected, false, nullptr},
        {"connection.connect", "vpn_permission_denied", disconnected, false,
         R"(connection.connect","detail":"vpn_permission_denied","elapsed_ms":"1500","phase":"permission",)"
         R"("capture":"system_proxy","routing":"rule","network":"available","cleanup":"not_required"})"},
        {"connection.retry", "node_configuration_invalid", disconnected, false,
         R"(connection.retry","detail":"node_configuration_invalid","elapsed_ms":"1500","phase":"configuration",)"
         R"("capture":"system_proxy","routing":"rule","network":"available","cleanup":"not_required"})"},
        {"connection.connect", "proxy_port_in_use", error, true,
         R"(connection.connect","detail":"proxy_port_in_use","elapsed_ms":"1500","phase":"proxy_port",)"
         R"("capture":"system_proxy","routing":"rule","network":"available","cleanup":"not_required"})"},
        {"connection.connect", "system_proxy_failed", error, true,
         R"(connection.connect","detail":"system_proxy_failed","elapsed_ms":"1500","phase":"system_proxy",)"
         R"("capture":"system_proxy","routing":"rule","network":"available","cleanup":"failed"})"},
        {"connection.connect", "core_start_failed", error, true,
         R"(connection.connect","detail":"core_start_failed","elapsed_ms":"1500","phase":"core_start",)"
         R"("capture":"system_proxy","routing":"rule","network":"available","cleanup":"failed"})"},
        {"connection.disconnect", "disconnect_failed", error, true,
         R"(connection.disconnect","detail":"disconnect_failed","elapsed_ms":"1500","phase":"cleanup",)"
         R"("capture":"system_proxy","routing":"rule","network":"available","cleanup":"failed"})"},
        {"node.switch", "node_switch_failed", connected, false,
         R"(node.switch","detail":"node_switch_failed","elapsed_ms":"1500","phase":"rollback",)"
         R"("capture":"system_proxy","routing":"rule","network":"available","cleanup":"completed"})"},
        {"routing.switch", "routing_switch_failed", error, true,
         R"(routing.switch","detail":"routing_switch_failed","elapsed_ms":"1500","phase":"rollback",)"
         R"("capture":"system_proxy","routing":"rule","network":"available","cleanup":"failed"})"},
        {"connection.disconnect", "unexpected_failure", error, false,
         R"(connection.disconnect","detail":"unexpected_failure","elapsed_ms":"1500","phase":"unknown",)"
         R"("capture":"system_proxy","routing":"rule","network":"available","cleanup":"unknown"})"},
        {"capture.switch", "unexpected_failure", error, true,
         R"(capture.switch","detail":"unexpected_failure","elapsed_ms":"1500","phase":"unknown",)"
         R"("capture":"system_proxy","routing":"rule","network":"available","cleanup":"failed"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.errorCode.value_or("none"));
        // Removes the previous row's log inside the scoped data directory, so eventsLog() reads
        // only this row's output.
        QFile::remove(scope.path() + "/Orvanel/Diagnostics/events.log");
        make();
        struct Step {
            // Advances the monotonic clock first, so the run measures 1500 ms. It then leaves the
            // code and status as the operation's outcome, which is what the recorded line is built
            // from.
            static QCoro::Task<void> run(ControllerTest* test, const OperationCase* c) {
                test->monotonic += 1500ms;
                if (c->errorCode) Access::setErrorCode(*test->controller, *c->errorCode);
                Access::setStatus(*test->controller, c->status);
                co_return;
            }
        };
        if (c.repairRequired) {
            // A failed guarded body is how repairRequired comes to be set.
            std::function<QCoro::Task<void>()> fault = [] {
                return failWith(std::make_exception_ptr(CoreStartFailed()));
            };
            // The earlier table shows CoreStartFailed with preserveSession true sets
            // repairRequired. It also leaves a code and status error, which each such row's body
            // then overwrites.
            runSync(Access::runGuarded(*controller, std::move(fault), true));
        }
        // The row is captured by reference and used only while runSync blocks within this
        // iteration.
        std::function<QCoro::Task<void>()> body = [this, &c] { return Step::run(this, &c); };
        runSync(Access::runOperation(*controller, c.operation, std::move(body)));
        // The running flag is cleared after the body ends, whether or not a line was written.
        EXPECT_FALSE(controller->operationRunning());
        // The file holds exactly one newline-terminated line, or nothing at all.
        EXPECT_EQ(eventsLog(), c.line ? head + c.line + "\n" : "");
        controller->dispose();
    }
}

// Unlike runGuarded, runOperation passes the body's exception on to its caller. It still clears
// operationRunning first.
TEST_F(ControllerTest, OperationRunPassesTheBodysFailureOnAfterRecording) {
    std::function<QCoro::Task<void>()> body = [] {
        return failWith(std::make_exception_ptr(std::logic_error("x")));
    };
    EXPECT_THROW(runSync(Access::runOperation(*controller, "connection.connect", std::move(body))),
                 std::logic_error);
    EXPECT_FALSE(controller->operationRunning());
}

// The lease is worked out on each call from the snapshot and the clock: moving `now` changes the
// answer with no other call. node-2 expires 10 minutes ahead, so once the clock moves 20 minutes
// the selection falls back to node-1, the first usable node.
TEST_F(ControllerTest, SelectedLeaseFollowsTheSnapshotAndTheClock) {
    EXPECT_EQ(controller->selectedLease(), std::nullopt);
    signIn(twoNodes());
    EXPECT_EQ(controller->selectedLease()->id, "node-1");

    // The selected node is no longer usable: the first usable one stands in.
    auto expiring = twoNodes();
    expiring.nodes[1].expiresAt = now + 10min;
    make();
    signIn(expiring);
    runSync(controller->selectNode("node-2"));
    EXPECT_EQ(controller->selectedLease()->id, "node-2");
    now += 20min;
    EXPECT_EQ(controller->selectedLease()->id, "node-1");

    // The plan ended: nothing, although nodes exist.
    now = fakes::kNow + std::chrono::hours(24 * 31);
    EXPECT_EQ(controller->selectedLease(), std::nullopt);

    // No node at all.
    now = fakes::kNow;
    auto empty = activeSnapshot();
    empty.nodes.clear();
    // Replaces the snapshot directly, with no sign-in, to reach the empty-node case.
    Access::adoptSnapshot(*controller, empty);
    EXPECT_EQ(controller->selectedLease(), std::nullopt);
}

// A probe run begun in the current session does not make the controller busy for probing. Once
// resetSession makes that run belong to an older session, idleness and single-node latency tests
// wait until endProbeRun. A connected status also ends idleness.
TEST_F(ControllerTest, ProbeIdlenessWaitsForAnOlderSessionsRun) {
    signIn();
    EXPECT_TRUE(controller->isIdleForProbe());
    EXPECT_TRUE(controller->canTestLatencies());
    Access::beginProbeRun(*controller);
    EXPECT_TRUE(controller->isIdleForProbe());
    Access::resetSession(*controller);
    EXPECT_FALSE(controller->isIdleForProbe());
    EXPECT_FALSE(controller->canTestNodeLatency());
    Access::endProbeRun(*controller);
    EXPECT_TRUE(controller->isIdleForProbe());
    Access::setStatus(*controller, ConnectionStatus::connected);
    EXPECT_FALSE(controller->isIdleForProbe());
}

}  // namespace
}  // namespace orvanel::controller_tests
