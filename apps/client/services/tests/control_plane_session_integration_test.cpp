#include <gtest/gtest.h>

#include <memory>

#include "apps/client/services/control_plane_registration_service.h"
#include "apps/client/services/control_plane_session_service.h"
#include "apps/client/services/node_probe_xray.h"
#include "core/api_client/io_http_transport.h"
#include "core/api_client/xiaov2b_gateway.h"
#include "core/app_core/async/clock.h"
#include "core/app_core/testing/run_sync.h"
#include "core/bootstrap/control_plane_coordinator.h"
#include "core/bootstrap/signing/envelope_signer.h"
#include "core/brand_config/local_service_brand.h"
#include "tools/service_double/accounts.h"
#include "tools/service_double/harness/service_double_process.h"
#include "tools/standin_core/testing/local_http_server.h"
#include "tools/standin_core/testing/standin_processes.h"

namespace orvanel {
namespace {

namespace accounts = service_double::accounts;
using Config = nlohmann::ordered_json;
using testing::runSync;

constexpr const char* kKeyId = "double-manifest";

class MemoryStateStore final : public ControlPlaneStateStore {
public:
    QCoro::Task<std::optional<ControlPlaneState>> load() override {
        auto copy = _stored;
        co_return copy;
    }
    QCoro::Task<void> save(ControlPlaneState state) override {
        _stored = std::move(state);
        co_return;
    }

private:
    std::optional<ControlPlaneState> _stored;
};

// The product's pieces end to end: the manifest from the double's seed, sign-in with the
// panel of the double, then a latency probe of one of the account's nodes through a
// stand-in core of its own. The stand-in forwards straight to the check address, a local
// origin, whatever the node's (loopback) address is: the node's lease only shapes the
// document the core is given.
TEST(ControlPlaneSessionIntegration, SignsInAgainstTheDoubleThenProbesANodeThroughTheCore) {
    const auto key = ManifestSigningKey::generate();
    testing::ServiceDoubleProcess double_;
    const Config endpoint = {{"id", "double"},
                             {"base_url", double_.baseUrl() + "/"},
                             {"priority", 1},
                             {"auth_realm", "orvanel-xiaov2b"}};
    double_.configure({{"manifest",
                        {{"key_id", kKeyId},
                         {"private_key_pem", key.privateKeyPem()},
                         {"sequence", 1},
                         {"endpoints", Config::array({endpoint})}}}});

    const BrandConfig brand =
        localServiceBrand({double_.baseUrl() + "/seed/valid"}, {{kKeyId, key.publicKeyBase64Url()}});
    const ManifestVerifier verifier = ManifestVerifier::fromBrand(brand);
    auto transport = std::make_shared<IoHttpTransport>(double_.authorityPem());
    const auto gateways = makeXiaoV2bGatewayFactory(transport, systemClock());
    // The built-in envelope is consulted only when the seed fails, which it does not here.
    auto coordinator = std::make_shared<ControlPlaneCoordinator>(
        brand,
        std::make_shared<BootstrapSeedResolver>(std::make_shared<HttpManifestFetcher>(transport), verifier),
        verifier, std::make_shared<EndpointFailoverCoordinator>(gateways),
        std::make_shared<MemoryStateStore>(), std::string("{}"));
    auto controlPlane = std::make_shared<CoordinatorControlPlane>(coordinator);

    testing::LocalHttpServer origin;
    const testing::PrivateStandinCore core(ORVANEL_STANDIN_CORE);
    const NodeProbeTimings timings{.requestTimeout = std::chrono::milliseconds(2000),
                                   .readinessTimeout = std::chrono::milliseconds(2000)};
    auto probe = std::make_shared<WindowsXrayNodeProbe>(XrayConfigGenerator{}, origin.url().toStdString(),
                                                        core.path(), timings);
    ControlPlaneSessionService sessions(controlPlane, gateways, probe);

    sessions.start();
    const auto snapshot = runSync(sessions.login(accounts::kActive, accounts::kPassword));
    ASSERT_EQ(snapshot.nodes.size(), std::size_t(accounts::kActiveNodeCount));
    EXPECT_EQ(sessions.currentEndpoint()->id, "double");
    EXPECT_EQ(runSync(sessions.refresh()).account.email, accounts::kActive);

    const auto measured = runSync(sessions.probe(snapshot.nodes.front()));
    ASSERT_TRUE(measured.has_value());
    EXPECT_GT(*measured, ProbeDuration::zero());
    EXPECT_EQ(origin.requestCount(), 1);
    EXPECT_TRUE(origin.lastRequestHead().contains("\r\nVia: 1.1 orvanel-standin"));
    EXPECT_EQ(testing::runningProcessesOf(core.path()), 0);

    // The registration service finds the session's endpoint reachable and builds on it.
    ControlPlaneRegistrationService registration(
        controlPlane, gateways, "5d3c1e7a-2b4f-4c6d-8e9f-0a1b2c3d4e5f",
        {[&sessions] { return sessions.currentEndpoint(); }, [] { return std::string("en"); },
         [](std::string) -> QCoro::Task<bool> { co_return false; },
         [](std::string) -> QCoro::Task<bool> { co_return false; }});
    EXPECT_EQ(runSync(registration.inviteRegistrationUri("ABC")), double_.baseUrl() + "/#/register?code=ABC");

    runSync(sessions.logout());
    EXPECT_THROW(runSync(sessions.refresh()), AuthenticationFailed);
}

}  // namespace
}  // namespace orvanel
