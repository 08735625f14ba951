/*
 * Sets up the account-level tests: a SessionController built over the real control-plane session
 * and registration services, which talk to control-plane, gateway, probe and launcher doubles,
 * plus a fake tunnel and stores over in-memory protected storage. Each test gets a controller from
 * make() in SetUp and signs in through signIn(), which scripts the session before calling login.
 * Tests check gateway traffic by counting request lines with requestsWith(). Every clock lambda
 * reads the fixture's now field, so a test moves time by assigning it. TearDown disposes the
 * controller, opens every held probe gate and fails each pending tunnel call, so no coroutine is
 * left waiting on the fixture.
 */
#pragma once

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "apps/client/application/session_controller.h"
#include "apps/client/application/testing/fake_tunnel_service.h"
#include "apps/client/application/testing/session_controller_test_access.h"
#include "apps/client/application/tests/session_controller_fixture.h"
#include "apps/client/platform/testing/local_app_data_scope.h"
#include "apps/client/platform/testing/memory_protected_storage.h"
#include "apps/client/services/remembered_login_store.h"
#include "apps/client/services/testing/control_plane_fakes.h"
#include "apps/client/services/testing/gated_probe.h"
#include "core/app_core/async/spawn.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel::account_tests {

using namespace std::chrono_literals;
using controller_tests::activeSnapshot;
using controller_tests::launch;
using controller_tests::Running;
using testing::Gate;
using testing::runSync;
using testing::waitUntil;
using Access = testing::SessionControllerTestAccess;
using Outcome = testing::FakeTunnelService::Outcome;

// An active account with the usable nodes "node-1" to "node-<count>".
inline ClientSnapshot withNodes(int count) {
    // Starts from the one-node active snapshot so the account totals stay as activeSnapshot sets
    // them, then replaces the node list; withNodes(3) yields node-1, node-2 and node-3, and
    // withNodes(0) yields an empty list.
    auto snapshot = activeSnapshot();
    snapshot.nodes.clear();
    for (int i = 1; i <= count; ++i)
        snapshot.nodes.push_back(fakes::usableLease("node-" + std::to_string(i)));
    return snapshot;
}

// Builds update info from the given version, moved into the first field, and a fixed download
// address.
inline ClientUpdateInfo update(std::string version) {
    return {std::move(version), std::string("https://download.example.net/orvanel-setup.exe")};
}

// The controller over the real session and registration services on the control-plane
// fakes, with the stores the product uses over in-memory storage.
class AccountTest : public ::testing::Test {
public:
    // Timings are set here, before SetUp calls make(), because make copies them into the options;
    // a test that changes timings must call make() again. The hook counts each exception reported
    // as uncaught, and the destructor clears it so the captured this is not used after the fixture
    // ends.
    AccountTest() {
        timings.stopTimeout = 2s;
        timings.portalTimeout = 2s;
        timings.refreshTimeout = 2s;
        timings.updateCacheRead = 2s;
        orvanel::setUncaughtErrorHook([this](std::exception_ptr) { ++uncaughtErrors; });
    }
    ~AccountTest() override { orvanel::setUncaughtErrorHook({}); }

    // Builds a controller from the fixture's current services and stores. Passing withDiagnostics
    // false leaves the diagnostic service null, which the diagnostic report test uses. The clock
    // lambda reads now on every call, so later assignments to now are seen.
    void make(std::string platform = "windows", bool withDiagnostics = true) {
        SessionControllerOptions options;
        options.clientPlatform = std::move(platform);
        options.diagnosticService = withDiagnostics ? diagnostics : nullptr;
        options.windowsUpdateDownloadCache = updateCache;
        options.loginCredentialStore = loginStore;
        options.noticeStateStore = notices;
        options.clock = [this] { return now; };
        options.timings = timings;
        controller = SessionController::create(registration, sessionService, tunnel, std::move(options));
    }

    void SetUp() override { make(); }

    // Order matters here. Disposing first means the controller starts no new work. Probes held at
    // gates are released next. Then the oldest tunnel call is failed again and again until nothing
    // waits or is queued, since each answer can lead to another call.
    void TearDown() override {
        if (controller) controller->dispose();
        for (auto& [id, gate] : probe.state().gates) gate->open();
        EXPECT_TRUE(waitUntil([&] {
            while (tunnel->openOldest(Outcome::fail(CoreStartFailed()))) {
            }
            return tunnel->waitingTotal() == 0 && tunnel->queued() == 0;
        }));
    }

    // Signs in through the controller as the user would; the session answers with the
    // snapshot.
    void signIn(ClientSnapshot snapshot = activeSnapshot(), std::string token = "token-a") {
        // The session must be scripted before login so the control plane hands back this token and
        // snapshot; a sign-in after logout passes a different token.
        controlPlane->scriptSession(fakes::session(token, fakes::endpoint("primary", 1), snapshot));
        runSync(controller->login("user@example.com", "secret"));
        ASSERT_TRUE(controller->signedIn());
        // The update check and the announcements started by the sign-in.
        ASSERT_TRUE(waitUntil([&] { return !controller->loadingPortalData(); }));
    }

    // Counts the gateway request lines that contain part as a substring, so "fetchInviteOverview"
    // matches every such request whatever its arguments; the count runs over the whole test.
    std::size_t requestsWith(const std::string& part) const {
        const auto& lines = gateways.requests();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.find(part) != std::string::npos; }));
    }

    testing::LocalAppDataScope scope;
    // Starts at the fakes' fixed instant and is read by every clock lambda of the fixture.
    Instant now = fakes::kNow;
    SessionControllerTimings timings;
    int uncaughtErrors = 0;

    std::shared_ptr<fakes::FakeControlPlane> controlPlane = std::make_shared<fakes::FakeControlPlane>();
    fakes::FakeGatewayFactory gateways;
    fakes::GatedProbe probe;
    // Aliasing shared_ptr with an empty owner: it points at the member probe without owning it, so
    // the session service holding it relies on the fixture staying alive.
    std::shared_ptr<const fakes::GatedProbe> probeHandle{std::shared_ptr<const fakes::GatedProbe>(), &probe};
    fakes::FakeLauncher launcher;
    // Registration finds its endpoint through the session unless told to resolve one.
    bool registrationUsesSession = true;
    std::shared_ptr<ControlPlaneSessionService> sessionService = std::make_shared<ControlPlaneSessionService>(
        controlPlane, gateways.factory(), probeHandle, "windows", [this] { return now; });
    std::shared_ptr<ControlPlaneRegistrationService> registration =
        std::make_shared<ControlPlaneRegistrationService>(
            controlPlane, gateways.factory(), "site",
            ControlPlaneRegistrationService::Platform{
                [this] {
                    // Evaluated on each call, so a test can turn registrationUsesSession off after
                    // construction, as InviteLinkTest does in its SetUp.
                    return registrationUsesSession ? sessionService->currentEndpoint()
                                                   : std::optional<ApiEndpoint>();
                },
                [] { return std::string("en"); }, launcher.function(),
                [](std::string) -> QCoro::Task<bool> { co_return false; }},
            [this] { return now; });
    std::shared_ptr<testing::FakeTunnelService> tunnel = std::make_shared<testing::FakeTunnelService>();
    std::shared_ptr<testing::MemoryProtectedStorage> loginStorage =
        std::make_shared<testing::MemoryProtectedStorage>();
    std::shared_ptr<testing::MemoryProtectedStorage> updateStorage =
        std::make_shared<testing::MemoryProtectedStorage>();
    // The login store and the update cache wrap separate in-memory storages, so what one writes
    // never shows up in the other.
    std::shared_ptr<MacosLoginCredentialStore> loginStore =
        std::make_shared<MacosLoginCredentialStore>(loginStorage);
    std::shared_ptr<WindowsUpdateDownloadCache> updateCache =
        std::make_shared<WindowsUpdateDownloadCache>(updateStorage);
    std::shared_ptr<MemoryNoticeStateStore> notices = std::make_shared<MemoryNoticeStateStore>();
    std::shared_ptr<LocalDiagnosticService> diagnostics =
        std::make_shared<LocalDiagnosticService>([] { return *parseIso8601("2026-06-01T12:00:00Z"); });
    // Null until SetUp runs, which is why TearDown checks it before disposing.
    std::shared_ptr<SessionController> controller;
};

}  // namespace orvanel::account_tests
