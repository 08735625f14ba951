/*
 * Tests the invitation and latency features of the account-level controller on AccountTest. Invite
 * tests check that the overview loads once per sign-in unless forced, and that loadOrCreateInvite
 * creates a code only when none exists. They also check that registration links are shared by
 * concurrent requests and cached, fail on sign-out and time out. Latency tests hold each probe at
 * a gate of the GatedProbe and open them one at a time. They check the batch's order, its limit of
 * four in flight and the stored results, and how a snapshot refresh, a sign-out or a connected
 * status stops or refuses probing. A last test compares the diagnostic report text.
 */
#include "apps/client/application/tests/account_fixture.h"

namespace orvanel::account_tests {
namespace {

// Builds an overview holding the given code strings in order; an empty list stands for an account
// without a code.
InviteOverview overviewWith(std::vector<std::string> codes) {
    InviteOverview overview;
    for (auto& code : codes) overview.codes.push_back({std::move(code)});
    return overview;
}

// Two plain loads make one request and loadInvite(true) forces a second. After logout and a new
// sign-in the cached code is gone, so the next load makes a third.
TEST_F(AccountTest, InviteLoadsOncePerSignIn) {
    gateways.state().overviews = {overviewWith({"abc"})};
    signIn();
    runSync(controller->loadInvite());
    runSync(controller->loadInvite());
    EXPECT_EQ(requestsWith("fetchInviteOverview"), 1u);
    EXPECT_EQ(controller->inviteCode(), std::optional<std::string>("abc"));
    runSync(controller->loadInvite(true));
    EXPECT_EQ(requestsWith("fetchInviteOverview"), 2u);

    runSync(controller->logout());
    signIn(activeSnapshot(), "token-b");
    EXPECT_FALSE(controller->inviteCode());
    runSync(controller->loadInvite());
    EXPECT_EQ(requestsWith("fetchInviteOverview"), 3u);
}

// The first scripted overview is empty, so loadOrCreateInvite creates a code, and the second
// overview supplies new-code.
TEST_F(AccountTest, LoadOrCreateInviteCreatesACode) {
    gateways.state().overviews = {overviewWith({}), overviewWith({"new-code"})};
    signIn();
    runSync(controller->loadOrCreateInvite());
    EXPECT_EQ(requestsWith("createInviteCode"), 1u);
    EXPECT_EQ(controller->inviteCode(), std::optional<std::string>("new-code"));
    EXPECT_FALSE(controller->inviteErrorCode());
    // A code exists: nothing more.
    runSync(controller->loadOrCreateInvite());
    EXPECT_EQ(requestsWith("createInviteCode"), 1u);

    // A forced reload that fails records api_unavailable as the invite error while the code loaded
    // earlier stays.
    gateways.state().portalFailure = std::make_exception_ptr(ApiUnavailable());
    runSync(controller->loadInvite(true));
    EXPECT_EQ(controller->inviteErrorCode(), std::optional<std::string>("api_unavailable"));
    EXPECT_EQ(controller->inviteCode(), std::optional<std::string>("new-code"));
}

// Invitation links resolve the portal's endpoint through the manifest, held at a gate.
class InviteLinkTest : public AccountTest {
protected:
    // With the session's endpoint withheld, registration must resolve its endpoint through the
    // scripted manifest. The gate holds that resolution so tests can issue requests while it is
    // pending.
    void SetUp() override {
        AccountTest::SetUp();
        registrationUsesSession = false;
        signIn();
        controlPlane->scriptManifest({fakes::endpoint("primary", 1)});
        controlPlane->state().resolveGate = std::make_shared<Gate>();
    }

    // Both members share state with the running coroutine, so the test reads the link after the
    // task ends.
    struct Pending {
        std::shared_ptr<std::optional<std::string>> address = std::make_shared<std::optional<std::string>>();
        Running running;
    };
    // Runs inviteRegistrationUri through launch, which records the end and any error; the link is
    // written only on success.
    Pending ask(std::string code) {
        Pending pending;
        pending.running = launch([](std::shared_ptr<SessionController> c, std::string value,
                                    std::shared_ptr<std::optional<std::string>> out) -> QCoro::Task<void> {
            auto asking = c->inviteRegistrationUri(std::move(value));
            auto address = co_await std::move(asking);
            *out = address;
        }(controller, std::move(code), pending.address));
        return pending;
    }
};

// Two requests for the same code while the first is held cost one resolve. Both receive the same
// link, which is then cached, so a third request resolves nothing more.
TEST_F(InviteLinkTest, OneRequestPerCode) {
    const int resolvesBefore = controlPlane->state().resolveCalls;
    auto first = ask("abc");
    auto second = ask("abc");
    EXPECT_EQ(controlPlane->state().resolveCalls, resolvesBefore + 1);
    controlPlane->state().resolveGate->open();
    ASSERT_TRUE(waitUntil([&] { return first.running.finished() && second.running.finished(); }));
    const std::string expected = "https://primary.example.net/#/register?code=abc";
    EXPECT_EQ(*first.address, expected);
    EXPECT_EQ(*second.address, expected);
    EXPECT_EQ(controller->cachedInviteRegistrationUri("abc"), expected);
    EXPECT_EQ(runSync(controller->inviteRegistrationUri("abc")), expected);
    EXPECT_EQ(controlPlane->state().resolveCalls, resolvesBefore + 1);
}

// Logging out while the resolve is held makes both waiters fail with AuthenticationFailed, and no
// link is cached for the code.
TEST_F(InviteLinkTest, SignOutWhilePending) {
    auto first = ask("abc");
    auto second = ask("abc");
    runSync(controller->logout());
    controlPlane->state().resolveGate->open();
    ASSERT_TRUE(waitUntil([&] { return first.running.finished() && second.running.finished(); }));
    for (const auto* pending : {&first, &second}) {
        ASSERT_TRUE(*pending->running.error);
        EXPECT_THROW(std::rethrow_exception(*pending->running.error), AuthenticationFailed);
    }
    EXPECT_FALSE(controller->cachedInviteRegistrationUri("abc"));
}

// Remakes the controller with a 30 ms portal timeout and signs in again. The held resolve does not
// finish in time, so the request fails with RequestTimeout. The gate is opened afterwards so the
// resolve can end.
TEST_F(InviteLinkTest, TimeOut) {
    timings.portalTimeout = 30ms;
    make();
    signIn();
    auto pending = ask("abc");
    ASSERT_TRUE(waitUntil([&] { return pending.running.finished(); }));
    ASSERT_TRUE(*pending.running.error);
    EXPECT_THROW(std::rethrow_exception(*pending.running.error), RequestTimeout);
    controlPlane->state().resolveGate->open();
}

// With ten nodes at most four probes run at once, and with two nodes both do. Opening the oldest
// waiting probe each time releases them in node order, so the record runs from node-1 to node-N.
TEST_F(AccountTest, LatencyBatchProbesFourAtATimeInOrder) {
    struct Case {
        int nodes;
        int most;
    };
    for (const Case c : {Case{10, 4}, Case{2, 2}}) {
        SCOPED_TRACE(c.nodes);
        // Resets the probe's record and scripted behavior between cases; node-2 is marked silent
        // and node-1 failing.
        probe.state() = {};
        probe.state().silent = {"node-2"};
        probe.state().failing = {"node-1"};
        signIn(withNodes(c.nodes));
        auto batch = launch(controller->testLatencies());
        EXPECT_TRUE(controller->testingLatencies());
        // Every node counts as probing as soon as the batch starts, not only the four in flight.
        EXPECT_EQ(controller->probingNodeIds().size(), static_cast<std::size_t>(c.nodes));
        for (int i = 1; i <= c.nodes; ++i) {
            ASSERT_TRUE(waitUntil([&] { return !probe.waiting().empty(); }));
            probe.open(probe.waiting().front());
        }
        ASSERT_TRUE(waitUntil([&] { return batch.finished(); }));
        EXPECT_FALSE(*batch.error);
        std::vector<std::string> expected;
        for (int i = 1; i <= c.nodes; ++i) expected.push_back("node-" + std::to_string(i));
        EXPECT_EQ(probe.state().order, expected);
        EXPECT_EQ(probe.state().mostInFlight, c.most);
        EXPECT_EQ(controller->latencies().size(), static_cast<std::size_t>(c.nodes));
        // A failing or silent probe is stored as probed without result.
        EXPECT_FALSE(controller->latencies().at("node-1"));
        EXPECT_FALSE(controller->latencies().at("node-2"));
        for (const auto& [id, latency] : controller->latencies()) {
            if (id != "node-1" && id != "node-2") {
                EXPECT_EQ(latency, probe.state().duration) << id;
            }
        }
        EXPECT_FALSE(controller->testingLatencies());
        EXPECT_TRUE(controller->probingNodeIds().empty());
        // Logs out so the next case's sign-in starts from a clean account.
        runSync(controller->logout());
    }
}

// A refresh during the batch ends it after the four probes already started. No further probe
// starts, their results are dropped, and the probing state is cleared.
TEST_F(AccountTest, RefreshedSnapshotStopsTheBatch) {
    signIn(withNodes(10));
    auto batch = launch(controller->testLatencies());
    ASSERT_EQ(probe.waiting().size(), 4u);
    gateways.state().snapshots = {withNodes(10)};
    runSync(controller->refreshSnapshot());
    for (const auto& id : probe.waiting()) probe.open(id);
    ASSERT_TRUE(waitUntil([&] { return batch.finished(); }));
    EXPECT_EQ(probe.state().order.size(), 4u);
    EXPECT_TRUE(controller->latencies().empty());
    EXPECT_FALSE(controller->testingLatencies());
    EXPECT_TRUE(controller->probingNodeIds().empty());
}

// A sign-out while four probes are held ends the run, but its probes still block new ones: after
// the next sign-in, testing is refused and testLatencies starts nothing. Once the old probes
// finish, nothing is stored for them and testing is allowed again.
TEST_F(AccountTest, SignOutDuringTheBatch) {
    signIn(withNodes(10));
    auto batch = launch(controller->testLatencies());
    ASSERT_EQ(probe.waiting().size(), 4u);
    runSync(controller->logout());
    signIn(withNodes(2), "token-b");
    // The old run still ends its probes: no new one starts meanwhile.
    EXPECT_FALSE(controller->canTestLatencies());
    runSync(controller->testLatencies());
    EXPECT_EQ(probe.state().order.size(), 4u);
    for (const auto& id : probe.waiting()) probe.open(id);
    ASSERT_TRUE(waitUntil([&] { return batch.finished(); }));
    EXPECT_EQ(probe.state().order.size(), 4u);
    EXPECT_TRUE(controller->latencies().empty());
    EXPECT_TRUE(controller->canTestLatencies());
}

// Four single probes are held at once. Neither the fifth node nor a repeat of node-1 starts
// another probe, so four are recorded and four results stored.
TEST_F(AccountTest, SingleNodeProbes) {
    signIn(withNodes(5));
    std::vector<Running> singles;
    for (int i = 1; i <= 4; ++i)
        singles.push_back(launch(controller->testNodeLatency("node-" + std::to_string(i))));
    EXPECT_EQ(probe.waiting().size(), 4u);
    runSync(controller->testNodeLatency("node-5"));
    runSync(controller->testNodeLatency("node-1"));
    EXPECT_EQ(probe.state().order.size(), 4u);
    for (const auto& id : probe.waiting()) probe.open(id);
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(singles.begin(), singles.end(), [](const Running& r) { return r.finished(); });
    }));
    EXPECT_EQ(controller->latencies().size(), 4u);
    EXPECT_EQ(controller->latencies().at("node-3"), probe.state().duration);
    EXPECT_TRUE(controller->probingNodeIds().empty());

    // While the status is connected, a single probe starts nothing; the status is set back to
    // disconnected afterwards.
    Access::setStatus(*controller, ConnectionStatus::connected);
    runSync(controller->testNodeLatency("node-5"));
    EXPECT_EQ(probe.state().order.size(), 4u);
    Access::setStatus(*controller, ConnectionStatus::disconnected);
}

// The report is a fixed header of state lines, then an error line that reads error=none when no
// code is set, a title and the diagnostic service's recent errors.
TEST_F(AccountTest, DiagnosticReport) {
    const std::string head =
        "Orvanel diagnostic "
        "report\nversion=1.0.1\nplatform=windows\nconnection=disconnected\ncapture=systemProxy\n"
        "routing=rule\nnetworkUnavailable=false\nrepairRequired=false\n";
    const std::string title =
        "\n\nRecent privacy-safe errors (no credentials, tokens, subscription URLs, nodes, destinations, or "
        "traffic):\n";
    const std::string recent = runSync(diagnostics->recentErrors());
    EXPECT_EQ(runSync(controller->diagnosticReport()), head + "error=none" + title + recent);

    Access::setErrorCode(*controller, "core_start_failed");
    EXPECT_EQ(runSync(controller->diagnosticReport()), head + "error=core_start_failed" + title + recent);

    // Without a diagnostic service the recent errors are replaced by a sentence saying recording
    // is unavailable.
    make("windows", false);
    EXPECT_EQ(runSync(controller->diagnosticReport()),
              head + "error=none" + title + "Diagnostic recording is unavailable.");
}

}  // namespace
}  // namespace orvanel::account_tests
