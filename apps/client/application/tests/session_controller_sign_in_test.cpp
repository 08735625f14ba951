/*
 * Tests signing in and out with the session controller: input clean-up, local form checks, failure
 * codes and the update prompt they raise, snapshots that cannot be used, the busy guard, and how
 * the tunnel is stopped on sign-out. Each test scripts the fake control plane or tunnel, runs
 * login or logout through runSync or launch, and then checks the controller, the login and update
 * stores, and the requests the fake gateways recorded. Gates pause a step so a second call can
 * arrive while the first is still running.
 */
#include <functional>
#include <stdexcept>

#include "apps/client/application/tests/account_fixture.h"

namespace orvanel::account_tests {
namespace {

TEST_F(AccountTest, SignInNormalisesTheAddressAndRemembersTheLogin) {
    gateways.state().update = update("9.0.0");
    // One session with token-a, the primary endpoint and two nodes; the first node ends up
    // selected.
    controlPlane->scriptSession(fakes::session("token-a", fakes::endpoint("primary", 1), withNodes(2)));
    // The address is trimmed and lowercased before it is sent, while the password is sent exactly
    // as typed, spaces included.
    runSync(controller->login(" User@Example.COM ", " Secret "));

    ASSERT_EQ(controlPlane->state().logins.size(), 1u);
    EXPECT_EQ(controlPlane->state().logins[0].email, "user@example.com");
    EXPECT_EQ(controlPlane->state().logins[0].password, " Secret ");
    EXPECT_TRUE(controller->signedIn());
    EXPECT_EQ(controller->sessionKind(), SessionKind::account);
    EXPECT_EQ(controller->selectedNodeId(), std::optional<std::string>("node-1"));
    EXPECT_FALSE(controller->errorCode());
    // The login is remembered both in the controller and in the login store.
    const RememberedLogin expected{"user@example.com", " Secret "};
    EXPECT_EQ(controller->rememberedLogin(), expected);
    EXPECT_EQ(runSync(loginStore->read()), expected);
    // The update check and the announcements follow the sign-in.
    EXPECT_TRUE(waitUntil(
        [&] { return controller->pendingUpdate().has_value() && !controller->loadingPortalData(); }));
    // Each recorded request names the call, the token and, for the update check, the platform.
    EXPECT_EQ(requestsWith("fetchClientUpdate token-a windows"), 1u);
    EXPECT_EQ(requestsWith("fetchAnnouncements token-a"), 1u);
    EXPECT_EQ(uncaughtErrors, 0);
}

TEST_F(AccountTest, ImplausibleFormsSendNothing) {
    const std::pair<std::string, std::string> forms[] = {
        {"user@example.com", ""}, {"user.example.com", "secret"}, {"@example.com", "secret"}};
    for (const auto& [email, password] : forms) {
        SCOPED_TRACE(email);
        QSignalSpy spy(controller.get(), &SessionController::changed);
        runSync(controller->login(email, password));
        EXPECT_EQ(controller->errorCode(), std::optional<std::string>("invalid_credentials"));
        // Each rejection is decided locally, with one changed signal; clearError lets the next
        // case start without an error.
        EXPECT_EQ(spy.count(), 1);
        controller->clearError();
    }
    EXPECT_TRUE(controlPlane->state().logins.empty());
}

TEST_F(AccountTest, SignInFailures) {
    struct Case {
        const char* name;
        std::function<void(fakes::FakeControlPlane&)> script;
        std::string code;
        bool prompt;
    };
    const Case cases[] = {
        {"network only",
         [](auto& plane) {
             // Only network reasons are present, so the service counts as out of reach and the
             // update prompt shows.
             plane.failSession(FailoverExhausted({"network_unavailable", "request_timeout"}));
         },
         "failover_exhausted", true},
        {"a wrong password among them",
         [](auto& plane) {
             // A single authentication failure among the reasons is enough to suppress the prompt.
             plane.failSession(FailoverExhausted({"network_unavailable", "authentication_failed"}));
         },
         "failover_exhausted", false},
        {"no discovery", [](auto& plane) { plane.failSession(BootstrapUnavailable()); },
         "bootstrap_unavailable", true},
        {"wrong password", [](auto& plane) { plane.failSession(AuthenticationFailed()); },
         "authentication_failed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The storage call log is cleared for each case, so the count below covers only this
        // sign-in.
        updateStorage->state().calls.clear();
        c.script(*controlPlane);
        runSync(controller->login("user@example.com", "secret"));
        EXPECT_FALSE(controller->signedIn());
        EXPECT_EQ(controller->errorCode(), std::optional<std::string>(c.code));
        EXPECT_EQ(controller->bootstrapUpdatePrompt(), c.prompt);
        // The last known download is read again only when the service was out of reach.
        EXPECT_EQ(updateStorage->state().calls.size(), c.prompt ? 1u : 0u);
        // A failed sign-in remembers no login and leaves the controller idle.
        EXPECT_FALSE(controller->rememberedLogin());
        EXPECT_FALSE(controller->busy());
    }
}

TEST_F(AccountTest, SnapshotsThatCannotBeUsed) {
    // A plan that has ended still signs in, with nothing selected.
    auto ended = activeSnapshot();
    // The account's plan has ended.
    ended.account.expiresAt = now - 1h;
    signIn(ended);
    EXPECT_FALSE(controller->selectedNodeId());
    EXPECT_FALSE(controller->errorCode());

    runSync(controller->logout());
    auto expired = activeSnapshot();
    // The snapshot itself is out of date, so sign-in is refused with subscription_unavailable.
    expired.validUntil = now - 1s;
    controlPlane->scriptSession(fakes::session("token-b", fakes::endpoint("primary", 1), expired));
    runSync(controller->login("user@example.com", "secret"));
    EXPECT_FALSE(controller->signedIn());
    EXPECT_EQ(controller->errorCode(), std::optional<std::string>("subscription_unavailable"));
}

TEST_F(AccountTest, SecondSignInWhileBusyDoesNothing) {
    // The gate holds the first login after it reaches the control plane.
    controlPlane->state().establishGate = std::make_shared<Gate>();
    controlPlane->scriptSession(fakes::session("token-a", fakes::endpoint("primary", 1), activeSnapshot()));
    auto first = launch(controller->login("user@example.com", "secret"));
    // Waiting until the first login is recorded makes sure the second call arrives while the
    // controller is busy.
    ASSERT_TRUE(waitUntil([&] { return controlPlane->state().logins.size() == 1; }));
    runSync(controller->login("other@example.com", "secret"));
    EXPECT_EQ(controlPlane->state().logins.size(), 1u);
    controlPlane->state().establishGate->open();
    ASSERT_TRUE(waitUntil([&] { return first.finished(); }));
    EXPECT_TRUE(controller->signedIn());
    EXPECT_EQ(controller->rememberedLogin()->email, "user@example.com");
}

TEST_F(AccountTest, SignOutStopsTheTunnelFirstAndKeepsTheSessionWhenItCannot) {
    struct Case {
        const char* name;
        ConnectionStatus status;
        std::optional<Outcome> disconnect;
        std::optional<Outcome> repair;
        std::vector<std::string> calls;
        bool signedOut;
    };
    // Each case gives the tunnel's replies and the calls expected. A tunnel that is already down
    // needs no call; a failed disconnect leads to a repair; only when both fail is the session
    // kept.
    const Case cases[] = {
        {"already down", ConnectionStatus::disconnected, std::nullopt, std::nullopt, {}, true},
        {"disconnected", ConnectionStatus::connected, Outcome::success(), std::nullopt, {"disconnect"}, true},
        {"repaired",
         ConnectionStatus::connected,
         Outcome::fail(DisconnectFailed()),
         Outcome::success(),
         {"disconnect", "repair"},
         true},
        {"both fail",
         ConnectionStatus::error,
         Outcome::fail(DisconnectFailed()),
         Outcome::fail(DisconnectFailed()),
         {"disconnect", "repair"},
         false},
        {"both fail, the disconnect with an unexpected error",
         ConnectionStatus::connected,
         Outcome::fail(std::runtime_error("pipe closed")),
         Outcome::fail(DisconnectFailed()),
         {"disconnect", "repair"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signIn();
        tunnel->clearCalls();
        tunnel->answerByItself("disconnect", c.disconnect);
        tunnel->answerByItself("repair", c.repair);
        // Access sets the controller's internal state directly, so it behaves as if a tunnel were
        // running.
        Access::setStatus(*controller, c.status);
        Access::setWantsConnection(*controller, true);
        const auto requestsBefore = gateways.requests().size();

        runSync(controller->logout());
        // The tunnel runs its operations from a queue, so the test waits for it to drain before
        // reading the call list.
        ASSERT_TRUE(waitUntil([&] { return tunnel->queued() == 0; }));
        EXPECT_EQ(tunnel->operations(), c.calls);
        EXPECT_FALSE(controller->loggingOut());
        EXPECT_FALSE(controller->busy());
        // The wish to connect is dropped in every case, even when the session is kept.
        EXPECT_FALSE(controller->wantsConnection());
        EXPECT_EQ(controller->signedIn(), !c.signedOut);
        EXPECT_EQ(sessionService->session().has_value(), !c.signedOut);
        if (c.signedOut) {
            EXPECT_FALSE(controller->errorCode());
            EXPECT_EQ(controller->status(), ConnectionStatus::disconnected);
            EXPECT_FALSE(controller->repairRequired());
        } else {
            // The fault stays in front of the user, with the repair on offer.
            EXPECT_EQ(controller->errorCode(), std::optional<std::string>("disconnect_failed"));
            EXPECT_EQ(controller->status(), ConnectionStatus::error);
            EXPECT_TRUE(controller->repairRequired());
            EXPECT_EQ(controller->sessionKind(), SessionKind::account);
        }
        // Nothing goes to the panel, and the login stays remembered.
        EXPECT_EQ(gateways.requests().size(), requestsBefore);
        EXPECT_TRUE(runSync(loginStore->read()).has_value());
        // Clears the error so the next case starts without one.
        controller->clearError();
    }
}

TEST_F(AccountTest, SignOutWhileBusyDoesNothing) {
    signIn();
    auto gate = std::make_shared<Gate>();
    // runGuarded holds the controller busy, so the sign-out is ignored and never starts.
    auto held = launch(Access::runGuarded(
        *controller, [gate] { return controller_tests::waitAt(gate); }, true));
    runSync(controller->logout());
    EXPECT_TRUE(controller->signedIn());
    EXPECT_FALSE(controller->loggingOut());
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return held.finished(); }));
}

}  // namespace
}  // namespace orvanel::account_tests
