/*
 * Tests the control-plane session service against a fake control plane, a fake gateway factory and
 * a fake probe, checking which requests reach the gateways and in what order. Each test builds one
 * service through the fixture, whose clock always returns kNow; signIn scripts a session on the
 * fake and runs a login to completion. Gates held in the fakes' state pause a fake call until they
 * are opened. launch keeps a task running past such a pause, so a test can interleave a sign-out,
 * a second sign-in or a second request and read the outcome afterwards.
 */
#include "apps/client/services/control_plane_session_service.h"

#include <gtest/gtest.h>

#include <memory>

#include "apps/client/services/testing/control_plane_fakes.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using fakes::FakeControlPlane;
using fakes::FakeGatewayFactory;
using testing::Gate;
using fakes::kNow;
using testing::runSync;

// Starts `task` and keeps it running on its own; its outcome is read afterwards.
template <class T>
struct Running {
    // Both outcome slots sit behind shared pointers, so the copy handed to the launched coroutine
    // and the copy the test keeps see the same result.
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
    // A task counts as finished once a value or an exception is stored; a task still paused at a
    // gate has neither.
    bool done() const { return value->has_value() || *error; }
};

template <class T>
Running<T> launch(QCoro::Task<T> task) {
    Running<T> running;
    // The wrapper coroutine takes the task and a copy of running by value, so both stay alive
    // after launch returns.
    [](QCoro::Task<T> inner, Running<T> out) -> QCoro::Task<void> {
        try {
            // Any exception from inner, such as AuthenticationFailed after a sign-out, is caught
            // below and stored instead of escaping.
            auto result = co_await std::move(inner);
            out.value->emplace(std::move(result));
        } catch (...) {
            *out.error = std::current_exception();
        }
    }(std::move(task), running);
    return running;
}

template <class Failure, class T>
bool failedWith(const Running<T>& running) {
    // With no stored exception the task either succeeded or has not finished, and both give false.
    if (!*running.error) return false;
    try {
        // Rethrowing is how the dynamic type inside an exception_ptr is tested; any exception
        // other than Failure gives false.
        std::rethrow_exception(*running.error);
    } catch (const Failure&) {
        return true;
    } catch (...) {
        return false;
    }
}

class SessionServiceTest : public ::testing::Test {
protected:
    // The service gets the platform string "windows" and a clock fixed at kNow, which is also the
    // expiry the stale-snapshot case uses.
    SessionServiceTest()
        : _service(_controlPlane, _gateways.factory(), _probe, "windows", [] { return kNow; }) {}

    // The fake's next session is scripted before the login, so each sign-in hands out exactly the
    // given token.
    void signIn(const std::string& token) {
        _controlPlane->scriptSession(fakes::session(token));
        runSync(_service.login("user@example.com", "secret"));
    }

    std::shared_ptr<FakeControlPlane> _controlPlane = std::make_shared<FakeControlPlane>();
    FakeGatewayFactory _gateways;
    std::shared_ptr<fakes::FakeProbe> _probe = std::make_shared<fakes::FakeProbe>();
    ControlPlaneSessionService _service;
};

// Every session-bound call fails with AuthenticationFailed before any gateway request is made, and
// no endpoint is reported.
TEST_F(SessionServiceTest, WithoutASessionNothingIsSent) {
    EXPECT_THROW(runSync(_service.refresh()), AuthenticationFailed);
    EXPECT_THROW(runSync(_service.checkForUpdate()), AuthenticationFailed);
    EXPECT_THROW(runSync(_service.fetchAnnouncements()), AuthenticationFailed);
    EXPECT_THROW(runSync(_service.quickLoginUrl("plan")), AuthenticationFailed);
    EXPECT_THROW(runSync(_service.fetchInviteOverview()), AuthenticationFailed);
    EXPECT_THROW(runSync(_service.ensureInviteCode()), AuthenticationFailed);
    EXPECT_TRUE(_gateways.requests().empty());
    EXPECT_EQ(_service.currentEndpoint(), std::nullopt);
}

// Two starts share one warm-up, so the resolve count stays at 1. The login reaches the control
// plane only after the resolve gate opens, and the failed manifest neither stops the login nor
// surfaces when the warm-up is awaited.
TEST_F(SessionServiceTest, SignInWaitsForTheSharedWarmUpWhoseFailureIsIgnored) {
    _controlPlane->state().resolveGate = std::make_shared<Gate>();
    _controlPlane->failManifest(BootstrapUnavailable());
    auto warmUp = _service.start();
    EXPECT_EQ(_controlPlane->state().resolveCalls, 1);
    _service.start();
    EXPECT_EQ(_controlPlane->state().resolveCalls, 1);

    _controlPlane->scriptSession(fakes::session("token-a"));
    auto login = launch(_service.login("user@example.com", "secret"));
    EXPECT_TRUE(_controlPlane->state().logins.empty());

    _controlPlane->state().resolveGate->open();
    EXPECT_TRUE(testing::waitUntil([&] { return login.done(); }));
    ASSERT_TRUE(login.value->has_value());
    EXPECT_EQ((**login.value).account.planName, "Basic");
    EXPECT_EQ(_controlPlane->state().logins.at(0).email, "user@example.com");
    EXPECT_EQ(_controlPlane->state().logins.at(0).password, "secret");
    EXPECT_EQ(_service.session()->readySession.token.token, "token-a");
    EXPECT_NO_THROW(runSync([](SharedTask<void> task) -> QCoro::Task<void> { co_await task; }(warmUp)));
}

// A rejected login leaves the stored session as it was rather than clearing it.
TEST_F(SessionServiceTest, AFailedSignInKeepsTheEarlierSession) {
    signIn("token-a");
    _controlPlane->failSession(AuthenticationFailed::instance());
    EXPECT_THROW(runSync(_service.login("user@example.com", "wrong")), AuthenticationFailed);
    EXPECT_EQ(_service.session()->readySession.token.token, "token-a");
}

// A refreshed snapshot replaces the stored one only when it is usable. One whose validUntil equals
// the clock's kNow is rejected with SubscriptionUnavailable, and the Premium snapshot stays.
TEST_F(SessionServiceTest, RefreshKeepsOnlyAUsableSnapshotOfTheSameSession) {
    signIn("token-a");
    _gateways.state().snapshots = {fakes::usableSnapshot("Premium")};
    EXPECT_EQ(runSync(_service.refresh()).account.planName, "Premium");
    EXPECT_EQ(_service.session()->readySession.snapshot.account.planName, "Premium");
    EXPECT_EQ(_gateways.requests(), std::vector<std::string>{"primary loadSnapshot token-a"});

    auto stale = fakes::usableSnapshot("Stale");
    stale.validUntil = kNow;
    _gateways.state().snapshots = {stale};
    EXPECT_THROW(runSync(_service.refresh()), SubscriptionUnavailable);
    EXPECT_EQ(_service.session()->readySession.snapshot.account.planName, "Premium");
}

// Refresh is paused at the snapshot gate. A session change while it waits makes its late result
// fail with AuthenticationFailed, and the newer state is left untouched: either no session, or
// token-b with the Basic plan from its sign-in.
TEST_F(SessionServiceTest, ASignOutOrNewSignInDuringRefreshWins) {
    signIn("token-a");
    _gateways.state().snapshots = {fakes::usableSnapshot("Late")};
    _gateways.state().snapshotGate = std::make_shared<Gate>();

    auto refresh = launch(_service.refresh());
    runSync(_service.logout());
    _gateways.state().snapshotGate->open();
    EXPECT_TRUE(failedWith<AuthenticationFailed>(refresh));
    EXPECT_FALSE(_service.session().has_value());

    signIn("token-a");
    _gateways.state().snapshotGate = std::make_shared<Gate>();
    // The new Running brings fresh shared pointers, so nothing from the first launch carries over.
    refresh = launch(_service.refresh());
    signIn("token-b");
    _gateways.state().snapshotGate->open();
    EXPECT_TRUE(failedWith<AuthenticationFailed>(refresh));
    EXPECT_EQ(_service.session()->readySession.token.token, "token-b");
    EXPECT_EQ(_service.session()->readySession.snapshot.account.planName, "Basic");
}

// Each portal call goes to the primary gateway with the current token, and the update check also
// carries the platform string. The probe goes to the fake probe instead, so the request list holds
// four entries.
TEST_F(SessionServiceTest, PortalRequestsCarryTheSessionToken) {
    signIn("token-a");
    _gateways.state().update = ClientUpdateInfo{"2.0.0", "https://downloads.example.net/app.exe"};
    _gateways.state().overviews = {InviteOverview{{{"CODE1"}}, 3, 10, 0}};
    EXPECT_EQ(runSync(_service.checkForUpdate()), _gateways.state().update);
    EXPECT_EQ(runSync(_service.fetchAnnouncements()).size(), 1u);
    EXPECT_EQ(runSync(_service.quickLoginUrl("plan")), "https://portal.example.net/quick?ticket=t");
    EXPECT_EQ(runSync(_service.fetchInviteOverview()).invitedUsers, 3);
    EXPECT_EQ(runSync(_service.probe(fakes::usableLease("node-9"))), ProbeDuration(1234));
    EXPECT_EQ(*_probe->probed, std::vector<std::string>{"node-9"});
    EXPECT_EQ(_gateways.requests(),
              (std::vector<std::string>{
                  "primary fetchClientUpdate token-a windows", "primary fetchAnnouncements token-a",
                  "primary portalLoginUri token-a plan", "primary fetchInviteOverview token-a"}));

    // A portal failure reaches the caller with its own exception type.
    _gateways.state().portalFailure = std::make_exception_ptr(ApiUnavailable());
    EXPECT_THROW(runSync(_service.fetchAnnouncements()), ApiUnavailable);
}

// The overview gate pauses the first fetch, so both calls are in flight at once; the scripted
// overviews are an empty one and then one holding NEW1. A single fetch, create, fetch sequence
// reaches the gateway, and both callers get its result.
TEST_F(SessionServiceTest, ConcurrentInviteCodeRequestsShareOneCreation) {
    signIn("token-a");
    _gateways.state().overviews = {InviteOverview{}, InviteOverview{{{"NEW1"}}, 0, 0, 0}};
    _gateways.state().overviewGate = std::make_shared<Gate>();

    auto first = launch(_service.ensureInviteCode());
    auto second = launch(_service.ensureInviteCode());
    _gateways.state().overviewGate->open();
    ASSERT_TRUE(testing::waitUntil([&] { return first.done() && second.done(); }));
    ASSERT_TRUE(first.value->has_value() && second.value->has_value());
    EXPECT_EQ(**first.value, **second.value);
    EXPECT_EQ((**first.value).codes.at(0).code, "NEW1");
    EXPECT_EQ(_gateways.requests(), (std::vector<std::string>{"primary fetchInviteOverview token-a",
                                                              "primary createInviteCode token-a",
                                                              "primary fetchInviteOverview token-a"}));

    // The first operation has ended: a later call starts anew and finds the code.
    EXPECT_EQ(runSync(_service.ensureInviteCode()).codes.at(0).code, "NEW1");
    // The later call adds just one overview fetch, since a code now exists.
    EXPECT_EQ(_gateways.requests().size(), 4u);
}

// With only an empty overview scripted, three requests are made before ApiUnavailable reaches the
// caller.
TEST_F(SessionServiceTest, InviteCodeCreationFailsSafely) {
    signIn("token-a");
    _gateways.state().overviews = {InviteOverview{}};
    EXPECT_THROW(runSync(_service.ensureInviteCode()), ApiUnavailable);
    EXPECT_EQ(_gateways.requests().size(), 3u);

    // A sign-out while the overview loads: nothing is created for the old session.
    _gateways.state().requests.clear();
    _gateways.state().overviewGate = std::make_shared<Gate>();
    auto orphan = launch(_service.ensureInviteCode());
    runSync(_service.logout());
    _gateways.state().overviewGate->open();
    // The paused operation meets the sign-out when its overview arrives and fails instead of
    // creating a code; only its first fetch was sent.
    EXPECT_TRUE(failedWith<AuthenticationFailed>(orphan));
    EXPECT_EQ(_gateways.requests(), std::vector<std::string>{"primary fetchInviteOverview token-a"});
}

// Each round starts an operation under token-a, pauses it at the overview gate, then signs in
// again and starts another. The new call sends its own fetch with the new token rather than
// joining the old operation.
TEST_F(SessionServiceTest, ANewSessionDoesNotJoinTheOldSessionsInviteOperation) {
    _gateways.state().overviews = {InviteOverview{{{"CODE-A"}}, 0, 0, 0}};
    // A sign-in forgets the running operation even when the panel hands out the same token.
    for (const std::string next : {"token-b", "token-a"}) {
        SCOPED_TRACE(next);
        // Requests are cleared per round so the expected list covers only that round's two
        // fetches.
        _gateways.state().requests.clear();
        signIn("token-a");
        _gateways.state().overviewGate = std::make_shared<Gate>();
        auto old = launch(_service.ensureInviteCode());
        signIn(next);
        auto fresh = launch(_service.ensureInviteCode());
        _gateways.state().overviewGate->open();
        ASSERT_TRUE(testing::waitUntil([&] { return old.done() && fresh.done(); }));
        EXPECT_EQ(_gateways.requests(), (std::vector<std::string>{"primary fetchInviteOverview token-a",
                                                                  "primary fetchInviteOverview " + next}));
    }
}

}  // namespace
}  // namespace orvanel
