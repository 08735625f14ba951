/*
 * Unit-tests the control plane over fakes. It covers seed resolution with its fallbacks to the
 * cache and the built-in envelope, the HTTP manifest fetcher's request and error mapping, endpoint
 * failover, and how the coordinator saves the endpoint id and copes with a failing store. A
 * ControlPlane fixture wires one FakeFetcher, one MemoryStateStore and FakeGateways into a
 * coordinator, and collects the errors passed to its cache-failure callback. Table tests run each
 * case on a fresh fixture and check the outcome, the exact fetch or gateway call log, and the
 * store's save count. Time comes from testNow() throughout, so fixture manifests and fake tokens
 * agree.
 */
#include <gtest/gtest.h>

#include "core/app_core/async/spawn.h"
#include "core/app_core/failures.h"
#include "core/app_core/testing/run_sync.h"
#include "core/bootstrap/bootstrap_seed_resolver.h"
#include "core/bootstrap/control_plane_coordinator.h"
#include "core/bootstrap/endpoint_failover_coordinator.h"
#include "core/bootstrap/tests/control_plane_fakes.h"

namespace orvanel {
namespace {

using namespace fixtures;
using namespace std::chrono_literals;
using testing::runSync;
using Answer = FakeFetcher::Answer;

// The brand trusts only trustedKey() under kKeyId, the key the fixture envelopes are signed with.
BrandConfig brandWithSeeds(std::vector<std::string> seeds) {
    return BrandConfig(BrandFields{
        .brandId = kBrandId,
        .displayName = "Orvanel",
        .applicationId = "kestravo.client",
        .bundleId = "kestravo.client",
        .bootstrapSeeds = std::move(seeds),
        .manifestPublicKeys = {{kKeyId, trustedKey().publicKeyBase64Url()}},
        .defaultLanguage = "zh",
        .languages = {"zh", "en"},
        .supportChatUri = "https://chat.example/embed/?website_id=ce7f420f-05e9-4788-a497-1ef58e3656b6",
        .websiteUri = "https://portal.example/",
        .supportChatWebsiteId = "ce7f420f-05e9-4788-a497-1ef58e3656b6",
    });
}

std::string seed(int n) {
    return "https://s" + std::to_string(n) + ".example/";
}

std::string expiredEnvelope(std::int64_t sequence) {
    // A valid payload whose hard expiry is moved to a fixed time that these tests treat as past,
    // so verification at testNow() refuses it.
    OrderedJson payload = validPayload(sequence);
    payload["hard_expires_at"] = "2030-05-01T00:00:00Z";
    return envelopeFor(payload);
}

// The fixture of one control plane: fake seeds, fake gateways, an in-memory store.
struct ControlPlane {
    std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>();
    std::shared_ptr<MemoryStateStore> store = std::make_shared<MemoryStateStore>();
    FakeGateways gateways;
    // Errors passed to the coordinator's cache-failure callback, in the order they were reported.
    std::vector<std::exception_ptr> cacheFailures;

    // The callback captures `this`, so the fixture must outlive any coordinator it makes.
    std::unique_ptr<ControlPlaneCoordinator> make(std::vector<std::string> seeds,
                                                  std::string builtIn = envelopeWithSequence(0)) {
        const ManifestVerifier verifier = testVerifier();
        return std::make_unique<ControlPlaneCoordinator>(
            brandWithSeeds(std::move(seeds)), std::make_shared<BootstrapSeedResolver>(fetcher, verifier),
            verifier, std::make_shared<EndpointFailoverCoordinator>(gateways.factory()), store,
            std::move(builtIn), [this](std::exception_ptr error) { cacheFailures.push_back(error); });
    }
};

// The attempt codes that explain a BootstrapUnavailable raised by the whole fallback chain:
// its cause is the seeds' own BootstrapUnavailable, whose cause is the list.
AttemptCodes seedAttemptsOf(const BootstrapUnavailable& failure) {
    const AppFailure* seeds = failure.causeFailure();
    // Any other cause gives a sentinel list that matches no expected codes, so the comparison
    // fails visibly.
    if (seeds == nullptr || seeds->code() != BootstrapUnavailable::kCode)
        return {"<cause is not the seed failure>"};
    return std::get<AttemptCodes>(seeds->cause());
}

TEST(SeedResolutionTest, Table) {
    struct Case {
        const char* name;
        std::vector<std::string> seeds;
        std::map<std::string, Answer> answers;
        ControlPlaneState initial;
        std::vector<std::string> expectedFetches;
        std::optional<std::int64_t> expectedSequence;  // of the accepted manifest; nothing: refused
        AttemptCodes expectedSeedAttempts;             // when refused
        int expectedSaves;
        // Most cases fall back to a built-in envelope at sequence 0; the last case uses an expired
        // one instead, so that no fallback succeeds.
        std::string builtIn = envelopeWithSequence(0);
    };
    // Six seeds, more than the four that one resolution fetches, as the two six-seed cases show.
    const std::vector<std::string> six = {seed(1), seed(2), seed(3), seed(4), seed(5), seed(6)};
    // The fields of each case are: name, brand seeds, scripted answers, stored state, expected
    // fetches, accepted sequence, seed attempt codes, save count, and an optional built-in
    // envelope. Unscripted seeds fail with NetworkUnavailable, so the fallback cases need no
    // answers.
    const std::vector<Case> cases = {
        {"remote from the first seed",
         {seed(1)},
         {{seed(1), FakeFetcher::text(envelopeWithSequence(7))}},
         {},
         {seed(1)},
         7,
         {},
         1},
        {"stored seed moves to the front, compared as URLs",
         {seed(1), seed(2)},
         {{seed(1), FakeFetcher::text(envelopeWithSequence(7))},
          {seed(2), FakeFetcher::text(envelopeWithSequence(8))}},
         {.lastKnownGoodSeed = "https://S2.EXAMPLE/"},
         {seed(2)},
         8,
         {},
         1},
        {"stored seed outside the brand list is not tried",
         {seed(1), seed(2)},
         {{seed(2), FakeFetcher::text(envelopeWithSequence(7))},
          {"https://other.example/", FakeFetcher::text(envelopeWithSequence(9))}},
         {.lastKnownGoodSeed = "https://other.example/"},
         {seed(1), seed(2)},
         7,
         {},
         1},
        {"six seeds: four tried, then the built-in envelope",
         six,
         {},
         {},
         {seed(1), seed(2), seed(3), seed(4)},
         0,
         {},
         0},
        {"six seeds with the sixth preferred",
         six,
         {},
         {.lastKnownGoodSeed = seed(6)},
         {seed(6), seed(1), seed(2), seed(3)},
         0,
         {},
         0},
        {"remote below the floor is an integrity failure",
         {seed(1)},
         {{seed(1), FakeFetcher::text(envelopeWithSequence(7))}},
         {.lastAcceptedSequence = 8},
         {seed(1)},
         std::nullopt,
         {"integrity_failure"},
         0},
        {"remote equal to the floor is accepted",
         {seed(1)},
         {{seed(1), FakeFetcher::text(envelopeWithSequence(7))}},
         {.lastAcceptedSequence = 7},
         {seed(1)},
         7,
         {},
         1},
        {"seeds down: the cache",
         {seed(1)},
         {},
         {.cachedEnvelopeJson = envelopeWithSequence(5), .lastAcceptedSequence = 5},
         {seed(1)},
         5,
         {},
         0},
        {"expired cache: the built-in envelope",
         {seed(1)},
         {},
         {.cachedEnvelopeJson = expiredEnvelope(0), .lastAcceptedSequence = 0},
         {seed(1)},
         0,
         {},
         0},
        {"cache below the floor is refused, as is the built-in one",
         {seed(1)},
         {},
         {.cachedEnvelopeJson = envelopeWithSequence(5), .lastAcceptedSequence = 6},
         {seed(1)},
         std::nullopt,
         {"network_unavailable"},
         0},
        {"built-in refused once the floor is above 0",
         {seed(1)},
         {},
         {.lastAcceptedSequence = 1},
         {seed(1)},
         std::nullopt,
         {"network_unavailable"},
         0},
        {"attempt codes in order",
         {seed(1), seed(2), seed(3)},
         {{seed(1), FakeFetcher::failure(std::runtime_error("boom"))},
          {seed(2), FakeFetcher::failure(BootstrapUnavailable())},
          {seed(3), FakeFetcher::text("garbage")}},
         {},
         {seed(1), seed(2), seed(3)},
         std::nullopt,
         {"unexpected_bootstrap_failure", "bootstrap_unavailable", "integrity_failure"},
         0,
         expiredEnvelope(0)},
    };
    // A stored seed that matches a brand seed as a URL, regardless of case, is tried first, and
    // the rest follow in brand order. A stored seed missing from the brand list is ignored. A
    // sequence equal to the floor passes, and one below it is an integrity failure. When the seeds
    // fail, the cache is tried and then the built-in envelope, each refused below the floor, and
    // the reported codes are then the seeds' own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlPlane plane;
        // In the last case the three seeds show how failures map to codes: a plain runtime_error
        // becomes unexpected_bootstrap_failure, a BootstrapUnavailable keeps its own code, and
        // text that does not verify is integrity_failure.
        for (const auto& [address, answer] : c.answers) plane.fetcher->script(address, answer);
        plane.store->stored = c.initial;
        auto coordinator = plane.make(c.seeds, c.builtIn);
        // A wrong outcome either way fails a sequence check: a success with no expected sequence,
        // or a throw when one was expected.
        try {
            const auto resolved = runSync(coordinator->resolveManifest(testNow()));
            EXPECT_EQ(std::optional(resolved.manifest.sequence), c.expectedSequence);
        } catch (const BootstrapUnavailable& failure) {
            EXPECT_EQ(c.expectedSequence, std::nullopt);
            EXPECT_EQ(seedAttemptsOf(failure), c.expectedSeedAttempts);
        }
        EXPECT_EQ(plane.fetcher->fetched(), c.expectedFetches);
        EXPECT_EQ(plane.store->saves, c.expectedSaves);
        // With no saves, the store must still hold the initial state, which shows the fallback
        // paths never write.
        if (c.expectedSaves == 0) {
            EXPECT_EQ(plane.store->stored, c.initial);
        }
    }
}

// seed(1) is unscripted and fails, so seed(2) is stored; the success replaces envelope, sequence
// and seed but keeps the stored endpoint id.
TEST(SeedResolutionTest, RemoteSuccessStoresEnvelopeSequenceAndSeed) {
    ControlPlane plane;
    const std::string envelope = envelopeWithSequence(7);
    plane.fetcher->script(seed(2), FakeFetcher::text(envelope));
    plane.store->stored = ControlPlaneState{.lastKnownGoodEndpointId = "alpha"};
    auto coordinator = plane.make({seed(1), seed(2)});
    runSync(coordinator->resolveManifest(testNow()));
    EXPECT_EQ(plane.store->stored, (ControlPlaneState{envelope, 7, seed(2), "alpha"}));
}

TEST(HttpManifestFetcherTest, RequestAndAnswers) {
    // A recording transport that returns the preset response, or rethrows the preset error if one
    // is set.
    struct Transport final : HttpTransport {
        // Mutable because send() is const but must record each request.
        mutable std::vector<ApiHttpRequest> requests;
        ApiHttpResponse response;
        std::exception_ptr error;
        QCoro::Task<ApiHttpResponse> send(ApiHttpRequest request) const override {
            requests.push_back(request);
            if (error) std::rethrow_exception(error);
            ApiHttpResponse copy = response;
            co_return copy;
        }
    };
    auto transport = std::make_shared<Transport>();
    const HttpManifestFetcher fetcher(transport);

    // A 200 body is returned as text, unchanged.
    transport->response = ApiHttpResponse{200, {}, "{\"key_id\":\"k\"}"};
    EXPECT_EQ(runSync(fetcher.fetch("https://seed.example/m?v=1")), "{\"key_id\":\"k\"}");
    ASSERT_EQ(transport->requests.size(), 1u);
    const ApiHttpRequest& request = transport->requests[0];
    EXPECT_EQ(request.method, ApiHttpMethod::get);
    EXPECT_EQ(request.uri, "https://seed.example/m?v=1");
    EXPECT_EQ(request.headers,
              (std::vector<std::pair<std::string, std::string>>{{"accept", "application/json"}}));
    // The seed request has a three-second timeout and no body.
    EXPECT_EQ(request.timeout, 3s);
    EXPECT_FALSE(request.body);

    // A 404 becomes BootstrapUnavailable with no cause attached.
    transport->response = ApiHttpResponse{404, {}, "{}"};
    try {
        runSync(fetcher.fetch("https://seed.example/"));
        ADD_FAILURE() << "accepted";
    } catch (const BootstrapUnavailable& failure) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(failure.cause()));
    }

    // Malformed UTF-8 is not a failure of the service: the resolver reports it as unexpected.
    transport->response = ApiHttpResponse{200, {}, "\xc3\x28"};
    EXPECT_THROW(runSync(fetcher.fetch("https://seed.example/")), std::invalid_argument);

    // A transport failure is rethrown as is, not wrapped.
    transport->error = std::make_exception_ptr(DnsFailure());
    EXPECT_THROW(runSync(fetcher.fetch("https://seed.example/")), DnsFailure);
}

ApiEndpoint endpoint(const std::string& id, std::int64_t priority, const std::string& realm = "realm-a") {
    return ApiEndpoint{id, "https://" + id + ".example/", priority, realm};
}

BootstrapManifest manifestWith(std::vector<ApiEndpoint> endpoints) {
    // Starts from a verified sequence-7 manifest and swaps in each case's endpoints, so only the
    // endpoint list varies.
    BootstrapManifest manifest = testVerifier().verify(envelopeWithSequence(7), std::nullopt, testNow());
    manifest.endpoints = std::move(endpoints);
    return manifest;
}

TEST(EndpointFailoverTest, Table) {
    struct Case {
        const char* name;
        std::vector<ApiEndpoint> endpoints;
        std::map<std::string, EndpointScript> scripts;
        std::vector<std::string> expectedCalls;
        std::string expected;  // the winner's id, or the failure's code
        AttemptCodes expectedAttempts;
    };
    // Scripted errors shared by several cases below.
    const auto timeout = raises(RequestTimeout());
    const auto network = raises(NetworkUnavailable());
    const auto api = raises(ApiUnavailable());
    // Time-outs, network failures and API failures move on to the next endpoint and add a code. A
    // wrong password, a rate limit or a disabled account stops at once and gives no code list. A
    // token is reused for a later endpoint of the same realm while it has not expired, and one
    // expiring exactly at now counts as expired. A token whose realm differs from the endpoint's
    // is refused as integrity_failure and is not reused.
    const std::vector<Case> cases = {
        {"first endpoint ready",
         {endpoint("a", 10)},
         {},
         {"probe:a", "login:a", "snapshot:a:token-a"},
         "a",
         {}},
        {"probe time-out skips the endpoint",
         {endpoint("a", 10), endpoint("b", 20)},
         {{"a", {.probeError = timeout}}},
         {"probe:a", "probe:b", "login:b", "snapshot:b:token-b"},
         "b",
         {"request_timeout"}},
        {"wrong password stops",
         {endpoint("a", 10), endpoint("b", 20)},
         {{"a", {.loginError = raises(AuthenticationFailed())}}},
         {"probe:a", "login:a"},
         "authentication_failed",
         {}},
        {"rate limit stops",
         {endpoint("a", 10), endpoint("b", 20)},
         {{"a", {.loginError = raises(AuthenticationRateLimited())}}},
         {"probe:a", "login:a"},
         "authentication_rate_limited",
         {}},
        {"disabled account stops",
         {endpoint("a", 10), endpoint("b", 20)},
         {{"a", {.snapshotError = raises(AccountDisabled())}}},
         {"probe:a", "login:a", "snapshot:a:token-a"},
         "account_disabled",
         {}},
        {"a shared realm signs in once",
         {endpoint("a", 10), endpoint("b", 20)},
         {{"a", {.snapshotError = api}}},
         {"probe:a", "login:a", "snapshot:a:token-a", "probe:b", "snapshot:b:token-a"},
         "b",
         {"api_unavailable"}},
        {"another realm signs in again",
         {endpoint("a", 10), endpoint("b", 20, "realm-b")},
         {{"a", {.snapshotError = api}}},
         {"probe:a", "login:a", "snapshot:a:token-a", "probe:b", "login:b", "snapshot:b:token-b"},
         "b",
         {"api_unavailable"}},
        {"an expired shared token signs in again",
         {endpoint("a", 10), endpoint("b", 20)},
         {{"a", {.tokenExpiry = testNow(), .snapshotError = api}}},
         {"probe:a", "login:a", "snapshot:a:token-a", "probe:b", "login:b", "snapshot:b:token-b"},
         "b",
         {"api_unavailable"}},
        {"a token of another realm is refused and not kept",
         {endpoint("a", 10), endpoint("b", 20)},
         {{"a", {.tokenRealm = "realm-z"}}},
         {"probe:a", "login:a", "probe:b", "login:b", "snapshot:b:token-b"},
         "b",
         {"integrity_failure"}},
        {"no usable node anywhere: account data, not exhaustion",
         {endpoint("a", 10), endpoint("b", 20)},
         {{"a", {.usable = false}}, {"b", {.probeError = network}}},
         {"probe:a", "login:a", "snapshot:a:token-a", "probe:b"},
         "account_data_unavailable",
         {}},
        {"account data failure from the gateway sets the flag too",
         {endpoint("a", 10), endpoint("b", 20)},
         {{"a", {.snapshotError = raises(AccountDataUnavailable())}}, {"b", {.probeError = api}}},
         {"probe:a", "login:a", "snapshot:a:token-a", "probe:b"},
         "account_data_unavailable",
         {}},
        {"every endpoint failed otherwise",
         {endpoint("a", 10), endpoint("b", 20)},
         {{"a", {.probeError = network}}, {"b", {.loginError = raises(std::runtime_error("boom"))}}},
         {"probe:a", "probe:b", "login:b"},
         "failover_exhausted",
         {"network_unavailable", "unexpected_endpoint_failure"}},
        {"six endpoints: the five lowest priorities, ties in manifest order",
         {endpoint("e1", 50), endpoint("e2", 10), endpoint("e3", 30), endpoint("e4", 10), endpoint("e5", 40),
          endpoint("e6", 20)},
         {{"e1", {.probeError = network}},
          {"e2", {.probeError = network}},
          {"e3", {.probeError = network}},
          {"e4", {.probeError = timeout}},
          {"e5", {.probeError = api}},
          {"e6", {.probeError = network}}},
         {"probe:e2", "probe:e4", "probe:e6", "probe:e3", "probe:e5"},
         "failover_exhausted",
         {"network_unavailable", "request_timeout", "network_unavailable", "network_unavailable",
          "api_unavailable"}},
    };
    // A snapshot without a usable node, or AccountDataUnavailable, moves on to the next endpoint,
    // but if no endpoint succeeds the result is account_data_unavailable instead of
    // failover_exhausted. At most five endpoints are tried, lowest priority first, with ties kept
    // in manifest order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGateways gateways;
        gateways.scripts = c.scripts;
        const EndpointFailoverCoordinator failover(gateways.factory());
        // FailoverExhausted is caught before the general AppFailure handler so that its attempt
        // list can be compared; any other AppFailure must carry no cause.
        try {
            const ReadySession ready =
                runSync(failover.login({"user@example.com", "secret"}, manifestWith(c.endpoints), testNow()));
            EXPECT_EQ(ready.endpoint.id, c.expected);
            EXPECT_EQ(ready.attempts, c.expectedAttempts);
            // Whichever endpoint wins, the token's realm matches that endpoint's realm.
            EXPECT_EQ(ready.token.authRealm, ready.endpoint.authRealm);
        } catch (const FailoverExhausted& failure) {
            EXPECT_EQ(failure.code(), c.expected);
            EXPECT_EQ(failure.attempts(), c.expectedAttempts);
        } catch (const AppFailure& failure) {
            EXPECT_EQ(failure.code(), c.expected);
            EXPECT_TRUE(std::holds_alternative<std::monostate>(failure.cause()));
        }
        // The shared call log shows which steps ran, and in what order, across all endpoints.
        EXPECT_EQ(*gateways.calls, c.expectedCalls);
    }
}

TEST(ControlPlaneSessionTest, SourceAndEndpointIdSavedOnlyWhenChanged) {
    struct Case {
        const char* name;
        bool seedUp;
        std::optional<std::string> storedEndpoint;
        ManifestSource expectedSource;
        int expectedSaves;
    };
    // A remote manifest costs one save, and the endpoint id costs one more only when it differs
    // from the stored one; for example, stored "beta" against the winner "alpha" gives 2. The
    // built-in manifest saves nothing for itself, so a matching id gives 0 saves and an absent one
    // gives 1.
    const std::vector<Case> cases = {
        {"remote, same endpoint", true, "alpha", ManifestSource::remote, 1},
        {"remote, new endpoint", true, "beta", ManifestSource::remote, 2},
        {"built-in, same endpoint", false, "alpha", ManifestSource::builtIn, 0},
        {"built-in, first sign-in", false, std::nullopt, ManifestSource::builtIn, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlPlane plane;
        // When unscripted, seed(1) fails, which leaves the built-in envelope at sequence 0.
        if (c.seedUp) plane.fetcher->script(seed(1), FakeFetcher::text(envelopeWithSequence(7)));
        plane.store->stored = ControlPlaneState{.lastKnownGoodEndpointId = c.storedEndpoint};
        // The stored endpoint never changes the order: "alpha" is tried first and wins.
        auto coordinator = plane.make({seed(1)});
        const auto session =
            runSync(coordinator->establishSession({"user@example.com", "secret"}, testNow()));
        EXPECT_EQ(session.source, c.expectedSource);
        EXPECT_EQ(session.readySession.endpoint.id, "alpha");
        EXPECT_EQ(plane.store->saves, c.expectedSaves);
        EXPECT_EQ(plane.store->stored->lastKnownGoodEndpointId, "alpha");
        // A sign-in on the built-in manifest leaves the floor absent even when it saves the
        // endpoint id.
        EXPECT_EQ(plane.store->stored->lastAcceptedSequence,
                  c.seedUp ? std::optional<std::int64_t>(7) : std::nullopt);
    }
    // The printable names of the three sources.
    EXPECT_EQ(toString(ManifestSource::builtIn), "ManifestSource.builtIn");
    EXPECT_EQ(toString(ManifestSource::remote), "ManifestSource.remote");
    EXPECT_EQ(toString(ManifestSource::cached), "ManifestSource.cached");
}

TEST(ControlPlaneSessionTest, FailedEndpointWriteIsACacheFailureNotASignInFailure) {
    ControlPlane plane;
    plane.fetcher->script(seed(1), FakeFetcher::text(envelopeWithSequence(7)));
    plane.store->failingSave = 2;  // the remote envelope is written, the endpoint id is not
    auto coordinator = plane.make({seed(1)});
    // The failing endpoint-id write does not fail establishSession; it is passed to the
    // cache-failure callback exactly once.
    const auto session = runSync(coordinator->establishSession({"user@example.com", "secret"}, testNow()));
    EXPECT_EQ(session.readySession.endpoint.id, "alpha");
    ASSERT_EQ(plane.cacheFailures.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(plane.cacheFailures[0]), std::runtime_error);
    // The earlier, successful save of sequence 7 remains.
    EXPECT_EQ(plane.store->stored->lastAcceptedSequence, 7);

    // A failed write of the remote envelope still fails the resolution.
    ControlPlane failing;
    failing.fetcher->script(seed(1), FakeFetcher::text(envelopeWithSequence(7)));
    // Failing the first save, the envelope write, makes resolveManifest throw that store error.
    failing.store->failingSave = 1;
    auto other = failing.make({seed(1)});
    EXPECT_THROW(runSync(other->resolveManifest(testNow())), std::runtime_error);
}

TEST(ControlPlaneSessionTest, OverlappingResolutionsNeverLowerTheFloor) {
    ControlPlane plane;
    // The sign-in's resolution fetches first but answers last with the older manifest; the
    // warm-up's resolution answers at once with a newer one.
    const std::string older = envelopeWithSequence(5);
    const std::string newer = envelopeWithSequence(9);
    // Two answers for one seed: the first fetch gets the older manifest after 40 ms, and every
    // later fetch gets the newer one at once.
    plane.fetcher->script(seed(1), FakeFetcher::text(older, 40ms));
    plane.fetcher->script(seed(1), FakeFetcher::text(newer));
    auto coordinator = plane.make({seed(1)});

    auto signIn = std::make_shared<std::optional<ControlPlaneSession>>();
    // The coroutine lambda is called at once with its inputs as parameters rather than captures,
    // so they are copied into the coroutine frame and outlive the lambda temporary.
    spawn([](ControlPlaneCoordinator* c,
             std::shared_ptr<std::optional<ControlPlaneSession>> out) -> QCoro::Task<void> {
        const LoginCredentials credentials{"user@example.com", "secret"};
        auto session = co_await c->establishSession(credentials, testNow());
        *out = std::move(session);
    }(coordinator.get(), signIn));
    // Runs while the sign-in waits on its delayed answer, takes the newer manifest and saves
    // sequence 9 first.
    const auto warmUp = runSync(coordinator->resolveManifest(testNow()));
    EXPECT_EQ(warmUp.manifest.sequence, 9);
    // Requires waitUntil to report that the spawned sign-in stored its session.
    ASSERT_TRUE(testing::waitUntil([&] { return signIn->has_value(); }));

    // The late sequence-5 manifest must not overwrite sequence 9, and the sign-in's endpoint id is
    // still saved.
    EXPECT_EQ(plane.store->stored, (ControlPlaneState{newer, 9, seed(1), "alpha"}));
}

}  // namespace
}  // namespace orvanel
