/*
 * Runs the gateway over the real HTTPS transport against a local service double, end to end:
 * sign-in by either path, scripted account states, and the portal calls. The double records each
 * request as JSON with "path" and "headers"; faults are set per path through configure, and
 * clearRequests empties the log. `_double` belongs to the suite, which is why the static paths()
 * can read it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "core/api_client/io_http_transport.h"
#include "core/api_client/xiaov2b_gateway.h"
#include "core/app_core/failures.h"
#include "core/app_core/testing/run_sync.h"
#include "tools/service_double/accounts.h"
#include "tools/service_double/harness/service_double_suite.h"

namespace orvanel::testing {
namespace {

namespace accounts = service_double::accounts;
using Config = nlohmann::ordered_json;

// The gateway through the real transport against the local service double.
class GatewayAgainstDouble : public ServiceDoubleSuite {
protected:
    // Every scripted account shares one password, so only the address changes.
    AuthToken signIn(const char* email) { return runSync(gateway.login({email, accounts::kPassword})); }

    // The paths the double saw, in order.
    static std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& request : _double->requests()) out.push_back(request["path"].get<std::string>());
        return out;
    }

    // The transport trusts the certificate authority the double gives out, so HTTPS works against
    // it.
    std::shared_ptr<IoHttpTransport> transport = std::make_shared<IoHttpTransport>(_double->authorityPem());
    // Real time, so the expiry checks below compare against systemNow.
    XiaoV2bGateway gateway{"double-realm", _double->baseUrl(), transport, systemClock()};
};

TEST_F(GatewayAgainstDouble, SignInAndSnapshotWithEitherSignInPath) {
    // 0 means no fault, so appLogin answers; 404 and 405 make it look missing and force the
    // fallback.
    for (const int missingStatus : {0, 404, 405}) {
        Config faults = Config::object();
        if (missingStatus) faults["/api/v1/passport/auth/appLogin"] = {{"status", missingStatus}};
        // Configuring on every round replaces the faults, so an earlier round's 404 does not
        // linger; clearing the log makes index 0 the probe.
        _double->configure({{"faults", faults}});
        _double->clearRequests();

        runSync(gateway.probeGuestConfig());
        const AuthToken token = signIn(accounts::kActive);
        // Only a working appLogin yields a token that uses the app node path.
        EXPECT_EQ(token.supportsAppNodes, missingStatus == 0) << missingStatus;
        const ClientSnapshot snapshot = runSync(gateway.loadSnapshot(token));
        EXPECT_EQ(snapshot.account.email, accounts::kActive);
        EXPECT_EQ(snapshot.account.planName, "Standard");
        EXPECT_TRUE(snapshot.account.isActiveAt(systemNow()));
        // The information line of the subscription is no node.
        EXPECT_EQ(snapshot.nodes.size(), std::size_t(accounts::kActiveNodeCount)) << missingStatus;
        EXPECT_TRUE(snapshot.isUsableAt(systemNow()));

        const auto log = _double->requests();
        // The node list is always the last request of a snapshot.
        const auto& nodeRequest = log.back();
        if (missingStatus == 0) {
            EXPECT_EQ(nodeRequest["path"], "/api/v1/user/app/nodes");
            // The header carries the token exactly as issued, with no prefix added.
            EXPECT_EQ(nodeRequest["headers"]["authorization"], token.token);
        } else {
            // With the log cleared, index 1 and index 2 are the two sign-in attempts that follow
            // the probe.
            EXPECT_EQ(log[1]["path"], "/api/v1/passport/auth/appLogin");
            EXPECT_EQ(log[2]["path"], "/api/v1/passport/auth/login");
            // The subscription address never gets the panel token.
            EXPECT_EQ(nodeRequest["path"], "/api/v1/client/subscribe");
            EXPECT_FALSE(nodeRequest["headers"].contains("authorization"));
        }
    }
}

TEST_F(GatewayAgainstDouble, ScriptedAccounts) {
    // Expired and inactive accounts still sign in, but their snapshots have no nodes.
    const AuthToken expired = signIn(accounts::kExpired);
    const auto expiredSnapshot = runSync(gateway.loadSnapshot(expired));
    EXPECT_TRUE(expiredSnapshot.nodes.empty());
    EXPECT_TRUE(expiredSnapshot.account.isExpiredAt(systemNow()));

    const AuthToken inactive = signIn(accounts::kInactive);
    const auto inactiveSnapshot = runSync(gateway.loadSnapshot(inactive));
    EXPECT_EQ(inactiveSnapshot.account.planName, "");
    EXPECT_TRUE(inactiveSnapshot.nodes.empty());
    // Neither account made a node request.
    for (const auto& path : paths()) EXPECT_NE(path, "/api/v1/user/app/nodes");

    // A remaining value of max minus 10 shows that the used counters were subtracted from an
    // int64-max quota without overflow.
    const auto huge = runSync(gateway.loadSnapshot(signIn(accounts::kHugeQuota)));
    EXPECT_EQ(huge.account.totalBytes, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(huge.account.remainingBytes, std::numeric_limits<std::int64_t>::max() - 10);

    const auto many = runSync(gateway.loadSnapshot(signIn(accounts::kManyNodes)));
    EXPECT_EQ(many.nodes.size(), std::size_t(accounts::kManyNodeCount));

    const AuthToken banned = signIn(accounts::kBanned);
    // A banned account signs in, and the ban shows only when the snapshot is loaded.
    EXPECT_THROW(runSync(gateway.loadSnapshot(banned)), AccountDisabled);

    // A wrong password for a real account gives AuthenticationFailed, not ApiUnavailable.
    EXPECT_THROW(runSync(gateway.login({accounts::kActive, "wrong"})), AuthenticationFailed);
}

TEST_F(GatewayAgainstDouble, PortalRequests) {
    const AuthToken token = signIn(accounts::kActive);

    const auto notices = runSync(gateway.fetchAnnouncements(token));
    ASSERT_EQ(notices.size(), 2u);
    // A link is titled with its anchor text when it has one.
    EXPECT_EQ(notices[0].links, (std::vector<AnnouncementLink>{{"升级说明", "https://example.com/upgrade"}}));
    // The body is the plain text of the notice's HTML.
    EXPECT_EQ(notices[1].body, "Welcome aboard.\nHelp: https://example.com/help.");

    const auto before = runSync(gateway.fetchInviteOverview(token));
    runSync(gateway.createInviteCode(token));
    const auto after = runSync(gateway.fetchInviteOverview(token));
    // Creating an invite code adds exactly one code to the overview.
    EXPECT_EQ(after.codes.size(), before.codes.size() + 1);
    EXPECT_EQ(after.commissionRate, 20);

    const std::string portal = runSync(gateway.portalLoginUri(token, "plan"));
    // rfind at position 0 tests for a prefix: the portal address is the double's base with a login
    // fragment.
    EXPECT_EQ(portal.rfind(_double->baseUrl() + "/#/login?verify=", 0), 0u) << portal;
    EXPECT_NE(portal.find("&redirect=plan"), std::string::npos);

    const auto update = runSync(gateway.fetchClientUpdate(token, "windows"));
    ASSERT_TRUE(update.has_value());
    EXPECT_EQ(update->version, "1.2.0");
    // The download address is resolved against the double's base address.
    EXPECT_EQ(update->downloadUrl, _double->baseUrl() + "/downloads/Orvanel-1.2.0-setup.exe");
}

}  // namespace
}  // namespace orvanel::testing
