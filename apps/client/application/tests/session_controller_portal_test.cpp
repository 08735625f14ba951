/*
 * Tests how the session controller surfaces client updates, announcements and portal pages,
 * driving it through the fakes of the shared account fixture. Each test scripts the fake gateways,
 * control plane, update cache or launcher, calls the controller through runSync or launch, and
 * then reads the controller's state. A Gate held by a fake pauses one asynchronous step, so a test
 * can sign out or make a second call while that step waits; opening the gate lets the step go on.
 * UpdateHintTest adds a helper for a failed sign-in, the state in which a login hint can appear.
 */
#include "apps/client/application/tests/account_fixture.h"

namespace orvanel::account_tests {
namespace {

// A sign-in that found no service at all, with a download cached earlier.
class UpdateHintTest : public AccountTest {
protected:
    // The cached download is saved before the login because the failed sign-in reads the cache;
    // with nullopt the cache keeps whatever it already held.
    void failToReachTheService(std::optional<ClientUpdateInfo> cached) {
        if (cached) runSync(updateCache->save(*cached));
        controlPlane->failSession(BootstrapUnavailable());
        runSync(controller->login("user@example.com", "secret"));
    }
};

TEST_F(UpdateHintTest, UpdateCheckAfterSignIn) {
    struct Case {
        std::string version;
        bool pending;
    };
    // The expected flags show that 1.1.0 counts as newer than the running client and 1.0.0 does
    // not.
    const Case cases[] = {{"1.1.0", true}, {"1.0.0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        gateways.state().update = update(c.version);
        signIn();
        // The check runs after sign-in rather than inside it, so the test waits for its result
        // before asserting.
        ASSERT_TRUE(waitUntil([&] { return controller->cachedUpdateDownload().has_value(); }));
        // Cached whether or not it is newer.
        EXPECT_EQ(runSync(updateCache->read()), update(c.version));
        EXPECT_EQ(controller->pendingUpdate().has_value(), c.pending);
        // takePendingUpdate hands the update out once and clears it, so the second call finds
        // nothing.
        EXPECT_EQ(controller->takePendingUpdate().has_value(), c.pending);
        EXPECT_FALSE(controller->takePendingUpdate());
        // Signing out resets the controller so the next case signs in from scratch.
        runSync(controller->logout());
    }
}

TEST_F(UpdateHintTest, FailingCheckIsSilentAndSignOutDropsALateAnswer) {
    // First half: the update check fails, and the failure must leave no pending update and raise
    // no uncaught error.
    gateways.state().portalFailure = std::make_exception_ptr(ApiUnavailable());
    signIn();
    runSync(controller->checkForUpdate());
    EXPECT_FALSE(controller->pendingUpdate());
    EXPECT_EQ(uncaughtErrors, 0);
    runSync(controller->logout());

    gateways.state().portalFailure = nullptr;
    gateways.state().update = update("2.0.0");
    // Second half: the gate holds the check that signIn starts, so the sign-out happens while it
    // still waits for its answer.
    gateways.state().updateGate = std::make_shared<Gate>();
    signIn();
    runSync(controller->logout());
    gateways.state().updateGate->open();
    // The gate resumes the check at once.
    EXPECT_FALSE(controller->pendingUpdate());
    EXPECT_FALSE(controller->cachedUpdateDownload());
    // The late answer is neither kept in memory nor written to the cache.
    EXPECT_FALSE(runSync(updateCache->read()));
}

TEST_F(UpdateHintTest, LoginHintConditions) {
    failToReachTheService(update("1.2.0"));
    ASSERT_EQ(controller->loginUpdateHint(), update("1.2.0"));
    EXPECT_TRUE(controller->loginUpdateAvailable());

    // Cleared error: no hint.
    controller->clearError();
    EXPECT_FALSE(controller->loginUpdateHint());

    // A pre-release is offered but not announced as available.
    runSync(updateCache->save(update("1.2.0-beta")));
    // A failover that failed only on timeouts also counts as the service being out of reach, so
    // the hint returns, here for a pre-release.
    controlPlane->failSession(FailoverExhausted({"request_timeout"}));
    runSync(controller->login("user@example.com", "secret"));
    EXPECT_EQ(controller->loginUpdateHint(), update("1.2.0-beta"));
    EXPECT_FALSE(controller->loginUpdateAvailable());

    // Another code: no hint.
    controlPlane->failSession(AuthenticationFailed());
    runSync(controller->login("user@example.com", "secret"));
    EXPECT_FALSE(controller->loginUpdateHint());

    // Signed in: no hint.
    signIn();
    EXPECT_FALSE(controller->loginUpdateHint());
}

TEST_F(UpdateHintTest, OtherPlatformsGetNoHint) {
    // make rebuilds the controller for another platform, and that platform gets neither the prompt
    // nor the hint.
    make("macos");
    failToReachTheService(update("1.2.0"));
    EXPECT_FALSE(controller->bootstrapUpdatePrompt());
    EXPECT_FALSE(controller->loginUpdateHint());
}

TEST_F(UpdateHintTest, SlowCacheReadGivesNoHint) {
    runSync(updateCache->save(update("1.2.0")));
    // The short read time and the gate that holds the read make the cached download arrive too
    // late for the hint, while the prompt still shows. The timing is set before make, which builds
    // the controller with it.
    timings.updateCacheRead = 20ms;
    make();
    updateStorage->state().gate = std::make_shared<Gate>();
    failToReachTheService(std::nullopt);
    EXPECT_TRUE(controller->bootstrapUpdatePrompt());
    EXPECT_FALSE(controller->loginUpdateHint());
    // Releases the held read so it can finish.
    updateStorage->state().gate->open();
}

TEST_F(UpdateHintTest, OpenDownloadPage) {
    // No hint yet, so there is no page to open.
    EXPECT_FALSE(runSync(controller->openDownloadPage()));

    failToReachTheService(update("1.2.0"));
    launcher.state->refuse = true;
    EXPECT_FALSE(runSync(controller->openDownloadPage()));
    launcher.state->refuse = false;
    EXPECT_TRUE(runSync(controller->openDownloadPage()));
    EXPECT_EQ(launcher.state->launched.back(), "https://download.example.net/orvanel-setup.exe");

    auto gate = std::make_shared<Gate>();
    // runGuarded keeps the controller busy at the gate, and a busy controller refuses to open the
    // page.
    auto held = launch(Access::runGuarded(
        *controller, [gate] { return controller_tests::waitAt(gate); }, true));
    EXPECT_FALSE(runSync(controller->openDownloadPage()));
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return held.finished(); }));
}

TEST_F(AccountTest, Announcements) {
    gateways.state().announcements =
        std::vector<Announcement>{{3, "A", "a", now, {}}, {7, "B", "b", now, {}}};
    runSync(notices->write(7));
    signIn();
    EXPECT_EQ(controller->announcements().size(), 2u);
    EXPECT_FALSE(controller->hasUnreadNotices());
    runSync(controller->logout());

    // A fresh, empty notice store, with the controller rebuilt to use it, makes both notices
    // unread; marking them read stores the highest id.
    notices = std::make_shared<MemoryNoticeStateStore>();
    make();
    signIn();
    EXPECT_TRUE(controller->hasUnreadNotices());
    runSync(controller->markNoticesRead());
    EXPECT_FALSE(controller->hasUnreadNotices());
    EXPECT_EQ(runSync(notices->read()), std::optional<std::int64_t>(7));

    gateways.state().portalFailure = std::make_exception_ptr(ApiUnavailable());
    // A failed refresh records its code but keeps the announcements already loaded.
    runSync(controller->refreshPortalData());
    EXPECT_EQ(controller->portalErrorCode(), std::optional<std::string>("api_unavailable"));
    EXPECT_EQ(controller->announcements().size(), 2u);
    EXPECT_FALSE(controller->loadingPortalData());
}

TEST_F(AccountTest, SignOutDuringAnnouncementsLoad) {
    signIn();
    // The gate holds the announcements request so the sign-out lands in the middle of the load.
    gateways.state().announcementsGate = std::make_shared<Gate>();
    auto loading = launch(controller->refreshPortalData());
    ASSERT_TRUE(controller->loadingPortalData());
    runSync(controller->logout());
    gateways.state().announcementsGate->open();
    ASSERT_TRUE(waitUntil([&] { return loading.finished(); }));
    EXPECT_TRUE(controller->announcements().empty());
    EXPECT_FALSE(controller->loadingPortalData());
    EXPECT_FALSE(controller->hasUnreadNotices());
}

TEST_F(AccountTest, PortalPages) {
    signIn();
    // The quick-login request yields a ticketed portal address.
    runSync(controller->openWebsite());
    EXPECT_EQ(launcher.state->launched,
              (std::vector<std::string>{"https://portal.example.net/quick?ticket=t"}));
    EXPECT_EQ(requestsWith("portalLoginUri token-a dashboard"), 1u);
    EXPECT_FALSE(controller->errorCode());

    // The quick-login address fails: the plain page instead.
    launcher.state->launched.clear();
    gateways.state().quickLoginFailure = std::make_exception_ptr(ApiUnavailable());
    runSync(controller->openPlans());
    EXPECT_EQ(launcher.state->launched, (std::vector<std::string>{"https://primary.example.net/#/plan"}));
    // Opening the plans page also marks a renewal as pending.
    EXPECT_TRUE(controller->renewalPending());
    EXPECT_FALSE(controller->errorCode());

    // The plain page fails too: its code.
    launcher.state->refuse = true;
    // The quick-login failure is still scripted, so with the launcher refusing the plain page, the
    // reported code is that failure's.
    runSync(controller->openWebsite());
    EXPECT_EQ(controller->errorCode(), std::optional<std::string>("api_unavailable"));
    EXPECT_TRUE(controller->signedIn());
    launcher.state->refuse = false;

    // A plain http address is refused with integrity_failure.
    runSync(controller->openPortalUri("http://portal.example.net/"));
    EXPECT_EQ(controller->errorCode(), std::optional<std::string>("integrity_failure"));
}

TEST_F(AccountTest, QuickLoginTimeOutFallsBack) {
    // The gate holds the quick-login request past this timeout, so the plain primary page opens
    // instead, with no error.
    timings.portalTimeout = 30ms;
    make();
    signIn();
    gateways.state().quickLoginGate = std::make_shared<Gate>();
    runSync(controller->openWebsite());
    EXPECT_EQ(launcher.state->launched, (std::vector<std::string>{"https://primary.example.net/"}));
    EXPECT_FALSE(controller->errorCode());
    // Releases the held request.
    gateways.state().quickLoginGate->open();
}

}  // namespace
}  // namespace orvanel::account_tests
