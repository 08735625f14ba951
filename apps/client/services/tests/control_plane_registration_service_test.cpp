/*
 * Tests ControlPlaneRegistrationService against a scripted control plane and gateway factory. The
 * fixture supplies the current endpoint, the language, and the browser and window openers. The
 * tests expect portal addresses to come from the session's endpoint when its probe answers, else
 * from the manifest's endpoints in priority order. They cover input checks made before any
 * request, the reduction of a base URL to scheme, authority and query, the order of endpoint
 * probes, which failures pass through, and the support window falling back to the browser.
 */
#include "apps/client/services/control_plane_registration_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "apps/client/services/testing/control_plane_fakes.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using fakes::endpoint;
using fakes::FakeControlPlane;
using fakes::FakeGatewayFactory;
using fakes::kNow;
using testing::runSync;

// Must match the website_id in the expected support link below.
constexpr const char* kWebsiteId = "5d3c1e7a-2b4f-4c6d-8e9f-0a1b2c3d4e5f";

class RegistrationServiceTest : public ::testing::Test {
protected:
    // The lambdas read _current, _language and the opener flags at each call, so a test changes
    // behaviour by assigning them between calls.
    RegistrationServiceTest()
        : _service(_controlPlane, _gateways.factory(), kWebsiteId,
                   {[this] { return _current; }, [this] { return _language; },
                    [this](std::string uri) { return _answer(_launched, _browserOpens, std::move(uri)); },
                    [this](std::string uri) { return _answer(_windows, _windowOpens, std::move(uri)); }},
                   [] { return kNow; }) {}

    // Logs the address and answers with the flag's value at call time. The log is a shared_ptr, so
    // the coroutine keeps it alive.
    static QCoro::Task<bool> _answer(std::shared_ptr<std::vector<std::string>> log, bool result,
                                     std::string uri) {
        log->push_back(std::move(uri));
        co_return result;
    }

    // Returns the message of a thrown Failure; other exceptions propagate. Success yields "no
    // failure", so the comparison fails visibly.
    template <class Failure, class T>
    static std::string failureMessage(QCoro::Task<T> task) {
        try {
            runSync(std::move(task));
        } catch (const Failure& failure) {
            return failure.message();
        }
        return "no failure";
    }

    std::shared_ptr<FakeControlPlane> _controlPlane = std::make_shared<FakeControlPlane>();
    FakeGatewayFactory _gateways;
    std::optional<ApiEndpoint> _current;
    std::string _language = "en";
    bool _browserOpens = true;
    bool _windowOpens = true;
    std::shared_ptr<std::vector<std::string>> _launched = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<std::string>> _windows = std::make_shared<std::vector<std::string>>();
    // Declared last, so the control plane, gateway factory and fields its constructor uses are
    // already constructed.
    ControlPlaneRegistrationService _service;
};

TEST_F(RegistrationServiceTest, RefusesBadInputBeforeAnyRequest) {
    // Rejected codes: 65 characters long, a space, empty, a newline, a slash, and a non-ASCII
    // letter. The later passing case uses 64 characters.
    for (const std::string& code : {std::string(65, 'a'), std::string("AB CD"), std::string(),
                                    std::string("ABC\n"), std::string("AB/CD"), std::string("ÄBC")}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(failureMessage<IntegrityFailure>(_service.inviteRegistrationUri(code)),
                  "Invite code is invalid.");
    }
    // Rejected addresses: plain http, user info with and without a password, an empty host, no
    // scheme, and a space in the path.
    for (const std::string& uri :
         std::vector<std::string>{"http://portal.example.net/", "https://user@portal.example.net/",
                                  "https://user:pw@portal.example.net/", "https:///path",
                                  "portal.example.net/plan", "https://portal.example.net/a b"}) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(failureMessage<IntegrityFailure>(_service.openExternal(uri)),
                  "External portal URI is invalid.");
    }
    // None of the rejected inputs reached the control plane, the gateways or the browser.
    EXPECT_EQ(_controlPlane->state().resolveCalls, 0);
    EXPECT_TRUE(_gateways.requests().empty());
    EXPECT_TRUE(_launched->empty());

    runSync(_service.openExternal("https://portal.example.net/#/order?id=7"));
    EXPECT_EQ(*_launched, std::vector<std::string>{"https://portal.example.net/#/order?id=7"});
    _browserOpens = false;
    // A browser that declines to open surfaces as ApiUnavailable.
    EXPECT_THROW(runSync(_service.openExternal("https://portal.example.net/")), ApiUnavailable);
}

TEST_F(RegistrationServiceTest, PortalAddressesKeepSchemeAuthorityAndQuery) {
    // Mixed-case host with a port, a path and a query. The host is lowercased, /api/v1/ is
    // dropped, and the query is kept before the fragment route.
    _current = endpoint("primary", 1, "https://Panel.Example.net:8443/api/v1/?tenant=a");
    runSync(_service.openRegistration());
    runSync(_service.openPlans());
    runSync(_service.openWebsite());
    EXPECT_EQ(*_launched, (std::vector<std::string>{"https://panel.example.net:8443/?tenant=a#/register",
                                                    "https://panel.example.net:8443/?tenant=a#/plan",
                                                    "https://panel.example.net:8443/?tenant=a"}));
    const auto code = std::string(63, 'x') + "_";
    EXPECT_EQ(runSync(_service.inviteRegistrationUri(code)),
              "https://panel.example.net:8443/?tenant=a#/register?code=" + code);
    EXPECT_EQ(_launched->size(), 3u);
    // The session's endpoint answered its probe, so the manifest was never resolved.
    EXPECT_EQ(_controlPlane->state().resolveCalls, 0);

    _browserOpens = false;
    EXPECT_THROW(runSync(_service.openPlans()), ApiUnavailable);
}

TEST_F(RegistrationServiceTest, ResolvesTheCurrentEndpointFirstThenTheManifestByPriority) {
    _current = endpoint("current", 2);
    // Expected probe order: current first, then both priority-1 endpoints in manifest order, then
    // priority 5, which answers. Priority 9 is never tried.
    _controlPlane->scriptManifest({endpoint("late", 9), endpoint("current", 2), endpoint("first-of-two", 1),
                                   endpoint("second-of-two", 1), endpoint("winner", 5)});
    for (const auto* down : {"current", "first-of-two", "second-of-two"}) {
        _gateways.state().probeFailures[down] = std::make_exception_ptr(RequestTimeout());
    }

    EXPECT_EQ(runSync(_service.inviteRegistrationUri("ABC")),
              "https://winner.example.net/#/register?code=ABC");
    EXPECT_EQ(_gateways.requests(),
              (std::vector<std::string>{"current probeGuestConfig", "first-of-two probeGuestConfig",
                                        "second-of-two probeGuestConfig", "winner probeGuestConfig"}));

    _gateways.state().probeFailures["winner"] = std::make_exception_ptr(NetworkUnavailable());
    _gateways.state().probeFailures["late"] = std::make_exception_ptr(DnsFailure());
    // Once all five endpoints fail with timeout, network or DNS errors, the call fails with
    // ApiUnavailable.
    EXPECT_THROW(runSync(_service.openWebsite()), ApiUnavailable);

    // Without a session the manifest alone decides.
    _current.reset();
    _gateways.state().probeFailures.clear();
    _gateways.state().requests.clear();
    runSync(_service.openWebsite());
    // The manifest scripted above repeats, and the first priority-1 endpoint answers, so only it
    // is probed.
    EXPECT_EQ(_gateways.requests(), std::vector<std::string>{"first-of-two probeGuestConfig"});
}

TEST_F(RegistrationServiceTest, ResolutionFailuresOtherThanUnreachableEndpointsPassOn) {
    _controlPlane->failManifest(BootstrapUnavailable());
    // A bootstrap failure is not an unreachable endpoint, so it passes through unchanged.
    EXPECT_THROW(runSync(_service.openRegistration()), BootstrapUnavailable);

    _current = endpoint("current", 1);
    _gateways.state().probeFailures["current"] = std::make_exception_ptr(std::runtime_error("bug"));
    // A runtime_error from probing the current endpoint also passes through, before any new
    // manifest resolution; the count stays at the one earlier call.
    EXPECT_THROW(runSync(_service.openRegistration()), std::runtime_error);
    EXPECT_EQ(_controlPlane->state().resolveCalls, 1);
    EXPECT_TRUE(_launched->empty());
}

TEST_F(RegistrationServiceTest, SupportOpensInItsWindowElseInTheBrowser) {
    _language = "es";
    // The language becomes the link's locale, next to the fixture's website id.
    const std::string link =
        "https://go.crisp.chat/chat/embed/?website_id=5d3c1e7a-2b4f-4c6d-8e9f-0a1b2c3d4e5f&locale=es";
    runSync(_service.openSupport());
    EXPECT_EQ(*_windows, std::vector<std::string>{link});
    EXPECT_TRUE(_launched->empty());

    // When the window declines, the same link goes to the browser.
    _windowOpens = false;
    runSync(_service.openSupport());
    EXPECT_EQ(*_launched, std::vector<std::string>{link});

    _browserOpens = false;
    EXPECT_THROW(runSync(_service.openSupport()), ApiUnavailable);
    // Three window attempts and two browser attempts, because each call tries the window first.
    EXPECT_EQ(_windows->size(), 3u);
    EXPECT_EQ(_launched->size(), 2u);
    EXPECT_EQ(_controlPlane->state().resolveCalls, 0);
}

}  // namespace
}  // namespace orvanel
