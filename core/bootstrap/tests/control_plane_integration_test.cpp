/*
 * Runs the real control plane against a local service double process that is started once for the
 * whole suite: the HTTP manifest fetcher, the verifier, makeXiaoV2bGatewayFactory's gateways and
 * the coordinator. The suite generates one Ed25519 key and configures the double to sign its seed
 * manifests with it at sequence 5, listing a dead endpoint ahead of a live one; the brand trusts
 * the matching public key. Each test builds a fresh coordinator with its own seeds and an
 * in-memory store, then resolves or signs in. It checks the session, the request paths the double
 * recorded, and what the store kept.
 */
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <memory>

#include "core/api_client/io_http_transport.h"
#include "core/api_client/xiaov2b_gateway.h"
#include "core/app_core/async/clock.h"
#include "core/app_core/failures.h"
#include "core/app_core/testing/run_sync.h"
#include "core/bootstrap/control_plane_coordinator.h"
#include "core/bootstrap/signing/envelope_signer.h"
#include "core/bootstrap/tests/control_plane_fakes.h"
#include "core/brand_config/local_service_brand.h"
#include "tools/service_double/accounts.h"
#include "tools/service_double/harness/service_double_process.h"

namespace orvanel {
namespace {

namespace accounts = service_double::accounts;
using Config = nlohmann::ordered_json;
using testing::runSync;
using testing::ServiceDoubleProcess;

constexpr const char* kDoubleKeyId = "double-manifest";
constexpr std::int64_t kRemoteSequence = 5;

// A loopback port with nothing listening: the manifest's first endpoint, which is dead.
int closedPort() {
    // Binding port 0 lets the OS pick a free port; the server closes when this function returns,
    // which leaves the port with nothing listening.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// The whole road against the local service double, which serves the seeds (signed with a
// key made here) and the panel: seed → manifest → probe → sign-in → account → nodes →
// snapshot, and the fallbacks when the seeds fail.
class ControlPlaneAgainstDouble : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Raw pointers created once per suite, so every test shares the key and the double
        // process; TearDownTestSuite deletes them.
        _key = new ManifestSigningKey(ManifestSigningKey::generate());
        _double = new ServiceDoubleProcess();
        // Priority 1 puts the dead endpoint first, so every sign-in has to fail over to the double
        // at priority 2.
        Config dead = {{"id", "dead"},
                       {"base_url", "https://127.0.0.1:" + std::to_string(closedPort()) + "/"},
                       {"priority", 1},
                       {"auth_realm", "orvanel-xiaov2b"}};
        Config live = {{"id", "double"},
                       {"base_url", _double->baseUrl() + "/"},
                       {"priority", 2},
                       {"auth_realm", "orvanel-xiaov2b"}};
        // The double signs its seed responses with this private key under kDoubleKeyId;
        // coordinator() gives the brand the matching public key.
        _double->configure({{"manifest",
                             {{"key_id", kDoubleKeyId},
                              {"private_key_pem", _key->privateKeyPem()},
                              {"sequence", kRemoteSequence},
                              {"endpoints", Config::array({dead, live})}}}});
    }
    static void TearDownTestSuite() {
        delete _double;
        delete _key;
        _double = nullptr;
        _key = nullptr;
    }
    // The double's request log is cleared before each test, so the path checks see only that
    // test's traffic.
    void SetUp() override { _double->clearRequests(); }

    // For example, seed("valid") is the double's base URL followed by /seed/valid.
    static std::string seed(const char* variant) { return _double->baseUrl() + "/seed/" + variant; }

    // Signed here, as the build signs its own: sequence 0, the double as its one endpoint.
    static std::string builtInEnvelope() {
        OrderedJson payload = fixtures::validPayload(0);
        // The times are reset around systemNow(), the instant these tests pass in, so the built-in
        // manifest was issued an hour ago, soft-expires in one day and hard-expires in two.
        payload["issued_at"] = formatIso8601(systemNow() - std::chrono::hours(1));
        payload["soft_expires_at"] = formatIso8601(systemNow() + std::chrono::hours(24));
        payload["hard_expires_at"] = formatIso8601(systemNow() + std::chrono::hours(48));
        payload["endpoints"] = OrderedJson::array({{{"id", "double"},
                                                    {"base_url", _double->baseUrl() + "/"},
                                                    {"priority", 1},
                                                    {"auth_realm", "orvanel-xiaov2b"}}});
        // Signed with the suite key, using the default unpadded envelope.
        return signEnvelope(*_key, kDoubleKeyId, toCompactJson(payload));
    }

    std::unique_ptr<ControlPlaneCoordinator> coordinator(std::vector<std::string> seeds,
                                                         std::shared_ptr<ControlPlaneStateStore> store) {
        // The brand lists only the given seeds and trusts only the suite's key.
        const BrandConfig brand =
            localServiceBrand(std::move(seeds), {{kDoubleKeyId, _key->publicKeyBase64Url()}});
        const ManifestVerifier verifier = ManifestVerifier::fromBrand(brand);
        // The transport is given the double's authority certificate, and one transport serves both
        // the manifest fetcher and the gateways.
        auto transport = std::make_shared<IoHttpTransport>(_double->authorityPem());
        return std::make_unique<ControlPlaneCoordinator>(
            brand,
            std::make_shared<BootstrapSeedResolver>(std::make_shared<HttpManifestFetcher>(transport),
                                                    verifier),
            verifier,
            std::make_shared<EndpointFailoverCoordinator>(
                makeXiaoV2bGatewayFactory(transport, systemClock())),
            std::move(store), builtInEnvelope());
    }

    static ControlPlaneSession signIn(ControlPlaneCoordinator& coordinator) {
        const LoginCredentials credentials{accounts::kActive, accounts::kPassword};
        // Signs in with the double's active account, at the real current time.
        return runSync(coordinator.establishSession(credentials, systemNow()));
    }

    static std::vector<std::string> paths() {
        std::vector<std::string> out;
        // Keeps only the path of each recorded request, in the order the double logged them.
        for (const auto& request : _double->requests()) out.push_back(request["path"].get<std::string>());
        return out;
    }

    static ServiceDoubleProcess* _double;
    static ManifestSigningKey* _key;
};

ServiceDoubleProcess* ControlPlaneAgainstDouble::_double = nullptr;
ManifestSigningKey* ControlPlaneAgainstDouble::_key = nullptr;

TEST_F(ControlPlaneAgainstDouble, SeedToSnapshotPastADeadFirstEndpoint) {
    auto store = std::make_shared<fixtures::MemoryStateStore>();
    auto plane = coordinator({seed("valid")}, store);

    const ControlPlaneSession session = signIn(*plane);

    EXPECT_EQ(session.source, ManifestSource::remote);
    const ReadySession& ready = session.readySession;
    EXPECT_EQ(ready.endpoint.id, "double");
    // The dead endpoint's network failure is the only recorded attempt before the double wins.
    EXPECT_EQ(ready.attempts, (AttemptCodes{"network_unavailable"}));
    EXPECT_EQ(ready.token.authRealm, "orvanel-xiaov2b");
    EXPECT_EQ(ready.snapshot.account.email, accounts::kActive);
    EXPECT_EQ(ready.snapshot.nodes.size(), std::size_t(accounts::kActiveNodeCount));
    EXPECT_TRUE(ready.snapshot.isUsableAt(systemNow()));

    const auto log = _double->requests();
    ASSERT_FALSE(log.empty());
    // The first request the double sees is the seed fetch, and it carries the JSON accept header.
    EXPECT_EQ(log[0]["path"], "/seed/valid");
    EXPECT_EQ(log[0]["headers"]["accept"], "application/json");
    const auto seen = paths();
    // Each of these panel paths must appear somewhere in the log; their order is not checked.
    for (const char* path : {"/api/v1/guest/comm/config", "/api/v1/passport/auth/appLogin",
                             "/api/v1/user/info", "/api/v1/user/app/nodes"}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), path), seen.end()) << path;
    }

    // A remote success stores the envelope, its sequence 5, the seed that served it and the
    // winning endpoint id.
    ASSERT_TRUE(store->stored);
    EXPECT_EQ(store->stored->lastAcceptedSequence, kRemoteSequence);
    EXPECT_EQ(store->stored->lastKnownGoodSeed, seed("valid"));
    EXPECT_EQ(store->stored->lastKnownGoodEndpointId, "double");
    EXPECT_TRUE(store->stored->cachedEnvelopeJson);
}

TEST_F(ControlPlaneAgainstDouble, ExpiredRemoteManifestFallsBackToCacheThenBuiltIn) {
    // A first resolution caches the remote manifest; then the seed serves an expired one.
    auto store = std::make_shared<fixtures::MemoryStateStore>();
    // Only resolves, without signing in, so the store now holds the remote envelope at sequence 5.
    runSync(coordinator({seed("valid")}, store)->resolveManifest(systemNow()));
    // A copy taken before the next coordinator runs, so the cached envelope can be compared
    // afterwards.
    const ControlPlaneState cached = *store->stored;

    auto expiredSeed = coordinator({seed("expired")}, store);
    const ControlPlaneSession fromCache = signIn(*expiredSeed);
    EXPECT_EQ(fromCache.source, ManifestSource::cached);
    EXPECT_EQ(fromCache.readySession.endpoint.id, "double");
    // Falling back to the cache leaves the stored envelope and the floor unchanged.
    EXPECT_EQ(store->stored->cachedEnvelopeJson, cached.cachedEnvelopeJson);
    EXPECT_EQ(store->stored->lastAcceptedSequence, kRemoteSequence);

    // Nothing cached: the built-in envelope.
    auto fresh = std::make_shared<fixtures::MemoryStateStore>();
    // With two failing seeds and an empty store, only the built-in envelope is left.
    auto noCache = coordinator({seed("expired"), seed("garbage")}, fresh);
    const ControlPlaneSession fromBuild = signIn(*noCache);
    EXPECT_EQ(fromBuild.source, ManifestSource::builtIn);
    EXPECT_EQ(fromBuild.readySession.endpoint.id, "double");
    // Accepting the built-in manifest does not record its sequence as the floor.
    EXPECT_EQ(fresh->stored->lastAcceptedSequence, std::nullopt);
}

TEST_F(ControlPlaneAgainstDouble, RefusedSeedManifestsAreIntegrityFailures) {
    // Above the built-in envelope's sequence: nothing falls back, and the seeds' codes show.
    auto store = std::make_shared<fixtures::MemoryStateStore>();
    // A stored floor of 5 means only a remote manifest could pass, so the seed failures reach the
    // test.
    store->stored = ControlPlaneState{.lastAcceptedSequence = kRemoteSequence};
    auto plane =
        coordinator({seed("wrong-brand"), seed("wrong-key"), seed("rolled-back"), seed("garbage")}, store);
    try {
        runSync(plane->resolveManifest(systemNow()));
        ADD_FAILURE() << "resolved";
    } catch (const BootstrapUnavailable& failure) {
        // The top-level failure wraps the seeds' own BootstrapUnavailable, whose cause holds one
        // code for each seed tried.
        const AppFailure* seeds = failure.causeFailure();
        ASSERT_NE(seeds, nullptr);
        // All four refusals, from wrong brand, wrong key, rollback and garbage, map to
        // integrity_failure.
        EXPECT_EQ(std::get<AttemptCodes>(seeds->cause()), AttemptCodes(4, "integrity_failure"));
    }
    // An integrity failure does not stop the walk: every seed is fetched, in brand order.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/seed/wrong-brand", "/seed/wrong-key", "/seed/rolled-back",
                                                 "/seed/garbage"}));
    // Nothing is saved when no manifest is accepted.
    EXPECT_EQ(store->saves, 0);
}

}  // namespace
}  // namespace orvanel
