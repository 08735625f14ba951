/*
 * Unit tests of the gateway over FakeHttpTransport. They cover the checks on the base address, the
 * guest probe, sign-in with its fallback and refusals, the snapshot rules for expiry, quota, plan,
 * ban and email, node fetching by either path, the wrapping of failures, and the refusal of
 * unusable tokens before any request. Table-driven tests build a new transport and gateway for
 * each case, so scripts and request logs do not leak between cases.
 */
#include <limits>

#include "core/api_client/tests/gateway_fixture.h"
#include "core/app_core/failures.h"

namespace orvanel::testing {
namespace {

// The int64 limits drive the overflow cases of the quota counters.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Two node links, one per line; snapshot cases that expect nodes expect both to parse.
const std::string kNodeBody =
    "vless://0f2d1c4e-1111-4111-8111-000000000001@hk.node.example:443?type=tcp&security=reality"
    "&encryption=none&sni=www.example.com&pbk=key1&sid=01#HK%201\n"
    "vless://0f2d1c4e-1111-4111-8111-000000000002@jp.node.example:443?type=tcp&security=reality"
    "&encryption=none&sni=www.example.com&pbk=key2&sid=02#JP%202\n";
// An https address with a "token" query; tokens without app node support fetch it without the
// panel token.
const std::string kSubscribeUrl = "https://sub.example/api/v1/client/subscribe?token=s1";
// The accept header of JSON calls; node lists ask for text or bytes instead.
constexpr const char* kAccept = "application/json";
constexpr const char* kNodeAccept = "text/plain, application/octet-stream";

// ---- Construction and probe ----

TEST(XiaoV2bGatewayConstruction, BaseAddressMustBeHttpsWithHostAndNoUserInfo) {
    auto transport = std::make_shared<FakeHttpTransport>();
    // Each base is refused: the http scheme, user-info, no host, no scheme, and a space in the
    // host.
    for (const char* base : {"http://panel.example", "https://user@panel.example", "https:///path",
                             "panel.example", "https://pa nel.example"}) {
        try {
            XiaoV2bGateway gateway("r", base, transport, [] { return kNow; });
            // Reached only when construction did not throw.
            ADD_FAILURE() << base;
        } catch (const IntegrityFailure& failure) {
            EXPECT_EQ(failure.message(), integrity::kPanelBaseHttps) << base;
        }
    }
}

TEST(XiaoV2bGatewayConstruction, PathsReplaceTheBasePathAndTheFactoryUsesTheEndpoint) {
    auto transport = std::make_shared<FakeHttpTransport>();
    // Scripted on port 8443 without "/prefix", so the request succeeds only if the path replaced
    // the endpoint's path and dropped its query.
    transport->answer(ApiHttpMethod::get, "https://panel.example:8443/api/v1/guest/comm/config", 200,
                      envelopeOf(Json::object()));
    const auto factory = makeXiaoV2bGatewayFactory(
        transport, [] { return kNow; }, 300ms);
    const auto gateway =
        factory(ApiEndpoint{"e1", "https://panel.example:8443/prefix/page?q=1", 1, "realm-x"});
    // The realm comes from the endpoint, not from the factory.
    EXPECT_EQ(dynamic_cast<const XiaoV2bGateway&>(*gateway).authRealm(), "realm-x");
    runSync(gateway->probeGuestConfig());
    ASSERT_EQ(transport->requests().size(), 1u);
    // The timeout given to the factory reaches each request.
    EXPECT_EQ(transport->requests()[0].timeout, 300ms);
}

TEST_F(GatewayTest, ProbeSendsNoTokenAndWantsAnObject) {
    answerGet("/api/v1/guest/comm/config", 200, envelopeOf(Json::object()));
    runSync(gateway.probeGuestConfig());
    ASSERT_EQ(requests().size(), 1u);
    // The probe sends only the accept header: no token and no body.
    EXPECT_EQ(requests()[0].headers, (Headers{{"accept", kAccept}}));
    EXPECT_EQ(requests()[0].method, ApiHttpMethod::get);
    EXPECT_FALSE(requests()[0].body.has_value());
}

TEST_F(GatewayTest, ProbeFailures) {
    std::shared_ptr<const AppFailure> failure;
    answerGet("/api/v1/guest/comm/config", 403, "{}");
    // A 403 on the probe is wrapped: ApiUnavailable with AuthenticationFailed as its cause.
    EXPECT_EQ(failureKindOf(gateway.probeGuestConfig(), &failure), "ApiUnavailable");
    EXPECT_EQ(causeKindOf(*failure), "AuthenticationFailed");

    answerGet("/api/v1/guest/comm/config", 200, envelopeOf(Json::array()));
    EXPECT_EQ(failureKindOf(gateway.probeGuestConfig()), "ApiUnavailable");

    // Transport failures are not wrapped and arrive under their own kind.
    transport->failWith(ApiHttpMethod::get, at("/api/v1/guest/comm/config"),
                        std::make_exception_ptr(DnsFailure()));
    EXPECT_EQ(failureKindOf(gateway.probeGuestConfig()), "DnsFailure");
}

// ---- Sign-in ----

std::string loginAnswer(const Json& authData) {
    // The panel token is "auth_data"; the "token" member is not what the gateway returns.
    Json data = Json::object();
    data["token"] = "subscription-token";
    data["auth_data"] = authData;
    return envelopeOf(data);
}

TEST_F(GatewayTest, LoginThroughTheApplicationPath) {
    transport->answer(ApiHttpMethod::post, at("/api/v1/passport/auth/appLogin"), 200,
                      loginAnswer("Bearer abc"));
    // The email is trimmed and the password is sent exactly as given, spaces included.
    const AuthToken token = runSync(gateway.login({"  user@example.com \t", " pass word "}));
    EXPECT_EQ(token.token, "Bearer abc");
    // A token from sign-in is valid for 12 hours from the clock.
    EXPECT_EQ(token.expiresAt, kNow + 12h);
    EXPECT_EQ(token.authRealm, kRealm);
    EXPECT_TRUE(token.supportsAppNodes);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].headers, (Headers{{"accept", kAccept}, {"content-type", "application/json"}}));
    EXPECT_EQ(requests()[0].body, R"({"email":"user@example.com","password":" pass word "})");
}

TEST_F(GatewayTest, LoginFallsBackOn404And405) {
    for (const int status : {404, 405}) {
        // Replacing the fixture's transport lets requests() see this round; the fixture's own
        // gateway still holds the old transport.
        transport = std::make_shared<FakeHttpTransport>();
        XiaoV2bGateway fresh(kRealm, kBase, transport, [] { return kNow; });
        transport->answer(ApiHttpMethod::post, at("/api/v1/passport/auth/appLogin"), status, "");
        transport->answer(ApiHttpMethod::post, at("/api/v1/passport/auth/login"), 200, loginAnswer("t2"));
        const AuthToken token = runSync(fresh.login({"user@example.com", "pw"}));
        EXPECT_FALSE(token.supportsAppNodes) << status;
        EXPECT_EQ(token.token, "t2");
        ASSERT_EQ(transport->requests().size(), 2u);
        // The fallback sends the same body again.
        EXPECT_EQ(transport->requests()[1].body, transport->requests()[0].body);
    }
}

TEST_F(GatewayTest, LoginRefusals) {
    struct Case {
        int status;
        std::string body;
        const char* kind;
    };
    // A recognised message decides even on a 500; an auth_data that is empty, null or not text
    // means refused credentials; data that is not an object means ApiUnavailable; a 429 means rate
    // limiting.
    const Case cases[] = {
        {500, R"({"message":"邮箱或密码错误。"})", "AuthenticationFailed"},
        {200, loginAnswer(""), "AuthenticationFailed"},
        {200, loginAnswer(nullptr), "AuthenticationFailed"},
        {200, loginAnswer(42), "AuthenticationFailed"},
        {200, envelopeOf("not an object"), "ApiUnavailable"},
        {429, "{}", "AuthenticationRateLimited"},
    };
    for (const auto& c : cases) {
        transport->answer(ApiHttpMethod::post, at("/api/v1/passport/auth/appLogin"), c.status, c.body);
        EXPECT_EQ(failureKindOf(gateway.login({"user@example.com", "pw"})), c.kind) << c.body;
    }
    // A 500 is not a missing path: no second request.
    for (const auto& request : requests()) EXPECT_EQ(request.uri, at("/api/v1/passport/auth/appLogin"));

    // A transport failure during sign-in passes through unwrapped.
    transport->failWith(ApiHttpMethod::post, at("/api/v1/passport/auth/appLogin"),
                        std::make_exception_ptr(RequestTimeout()));
    EXPECT_EQ(failureKindOf(gateway.login({"user@example.com", "pw"})), "RequestTimeout");
}

// ---- Snapshot ----

Json baseUser() {
    // Expiry is 30 days after kNow, the account is not banned, and the plan id is 1.
    return Json{{"email", "user@example.com"},
                {"expired_at", 1'704'067'200 + 30 * 86'400},
                {"banned", 0},
                {"plan_id", 1}};
}

Json baseSubscription() {
    // A quota of 1000 with 100 up and 200 down leaves 700, the remaining value most cases expect.
    return Json{{"plan_id", 1},
                {"plan", {{"id", 1}, {"name", "Standard"}}},
                {"transfer_enable", 1000},
                {"u", 100},
                {"d", 200},
                {"subscribe_url", kSubscribeUrl}};
}

// What a snapshot case expects: a failure (with the kind of its cause), or a snapshot.
struct SnapshotOutcome {
    // A null `failure` means a snapshot is expected.
    const char* failure = nullptr;
    const char* cause = nullptr;
    Seconds validFor{};
    std::int64_t remaining = 0;
    const char* plan = "";
    int nodes = 0;  // 0: no node request either
};

SnapshotOutcome snapshotOf(Seconds validFor, std::int64_t remaining, const char* plan, int nodes) {
    return {nullptr, nullptr, validFor, remaining, plan, nodes};
}

// The cause kind defaults to "none", which means no cause.
SnapshotOutcome failsWith(const char* failure, const char* cause = "none") {
    return {failure, cause};
}

struct SnapshotCase {
    const char* name;
    Json userPatch;  // members replaced in the base user data
    Json subPatch;   // and in the base subscription data
    SnapshotOutcome expected;
};

TEST_F(GatewayTest, SnapshotRules) {
    // The same seconds as kNow, so expiry patches are offsets from the clock. Validity is the
    // expiry when that is less than a day away and otherwise one day: 12h stays 12h, and 2 days
    // gives 24h.
    constexpr std::int64_t now = 1'704'067'200;
    constexpr const char* kDataUnavailable = "AccountDataUnavailable";
    // The cause kind of a value that is not a number, as requireInt raises it.
    constexpr const char* kNotANumber = "SubscriptionUnavailable";
    // clang-format off
    const SnapshotCase cases[] = {
        {"expiry in 12 hours bounds the validity", {{"expired_at", now + 43'200}}, {},
         snapshotOf(12h, 700, "Standard", 2)},
        {"expiry in 2 days gives one day", {{"expired_at", now + 2 * 86'400}}, {},
         snapshotOf(24h, 700, "Standard", 2)},
        {"expired: one day, no nodes", {{"expired_at", now - 3600}}, {}, snapshotOf(24h, 700, "Standard", 0)},
        {"expiry at now counts as expired", {{"expired_at", now}}, {}, snapshotOf(24h, 700, "Standard", 0)},
        {"no expiry at 0", {{"expired_at", 0}}, {}, snapshotOf(24h, 700, "Standard", 2)},
        {"no expiry at null", {{"expired_at", nullptr}}, {}, snapshotOf(24h, 700, "Standard", 2)},
        {"expiry as text of digits", {{"expired_at", "1700000000"}}, {}, snapshotOf(24h, 700, "Standard", 0)},
        {"expiry as other text", {{"expired_at", "abc"}}, {}, failsWith(kDataUnavailable, kNotANumber)},
        {"expiry beyond representable time", {{"expired_at", 1'000'000'000'000'000}}, {},
         failsWith(kDataUnavailable, kNotANumber)},
        {"used more than the quota", {}, {{"u", 600}, {"d", 600}}, snapshotOf(24h, 0, "Standard", 0)},
        {"negative counters count as nothing", {}, {{"u", -500}, {"d", 100}},
         snapshotOf(24h, 900, "Standard", 2)},
        {"huge counters do not overflow", {}, {{"transfer_enable", kMax}, {"u", kMax}, {"d", kMax}},
         snapshotOf(24h, 0, "Standard", 0)},
        {"huge negative counters stay within the quota", {},
         {{"transfer_enable", kMax}, {"u", kMin}, {"d", kMin}}, snapshotOf(24h, kMax, "Standard", 2)},
        {"counters as text", {}, {{"transfer_enable", "1000"}, {"u", "1.9"}, {"d", 0}},
         snapshotOf(24h, 999, "Standard", 2)},
        {"quota not a number", {}, {{"transfer_enable", "abc"}}, failsWith(kDataUnavailable, kNotANumber)},
        {"missing counter", {}, {{"u", nullptr}}, failsWith(kDataUnavailable, kNotANumber)},
        {"plan id 3 with a null plan", {}, {{"plan_id", 3}, {"plan", nullptr}}, failsWith(kDataUnavailable)},
        {"plan id 0 and no plan: inactive", {{"plan_id", 0}}, {{"plan_id", 0}, {"plan", nullptr}},
         snapshotOf(24h, 700, "", 0)},
        {"plan id from the user data", {{"plan_id", 2}}, {{"plan_id", nullptr}, {"plan", nullptr}},
         failsWith(kDataUnavailable)},
        {"plan object with an empty name", {}, {{"plan_id", 0}, {"plan", {{"name", ""}}}},
         failsWith(kDataUnavailable)},
        {"banned as text", {{"banned", "1"}}, {}, failsWith("AccountDisabled")},
        {"banned as true", {{"banned", true}}, {}, failsWith("AccountDisabled")},
        {"not banned as \"0\"", {{"banned", "0"}}, {}, snapshotOf(24h, 700, "Standard", 2)},
        {"empty email", {{"email", ""}}, {}, failsWith(kDataUnavailable)},
        {"email that is not text", {{"email", 5}}, {}, failsWith(kDataUnavailable)},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A new transport and gateway for each case, so earlier scripts and logs do not count.
        transport = std::make_shared<FakeHttpTransport>();
        XiaoV2bGateway fresh(kRealm, kBase, transport, [] { return kNow; });
        Json user = baseUser();
        // update replaces only the listed members; a patch value of null stays as a JSON null
        // member, which is how the "missing counter" case is built.
        if (c.userPatch.is_object()) user.update(c.userPatch);
        Json sub = baseSubscription();
        if (c.subPatch.is_object()) sub.update(c.subPatch);
        transport->answer(ApiHttpMethod::get, at("/api/v1/user/info"), 200, envelopeOf(user));
        transport->answer(ApiHttpMethod::get, at("/api/v1/user/getSubscribe"), 200, envelopeOf(sub));
        // Always scripted; the request count below shows whether the node list was fetched.
        transport->answer(ApiHttpMethod::get, at("/api/v1/user/app/nodes"), 200, kNodeBody);
        const SnapshotOutcome& expected = c.expected;
        try {
            const ClientSnapshot snapshot = runSync(fresh.loadSnapshot(token()));
            // A snapshot when a failure was expected fails the case here.
            ASSERT_EQ(expected.failure, nullptr) << c.name;
            EXPECT_EQ(snapshot.validUntil, kNow + expected.validFor) << c.name;
            EXPECT_EQ(snapshot.account.remainingBytes, expected.remaining) << c.name;
            EXPECT_EQ(snapshot.account.planName, expected.plan) << c.name;
            EXPECT_EQ(snapshot.account.email, "user@example.com") << c.name;
            EXPECT_TRUE(snapshot.account.quotaKnown) << c.name;
            EXPECT_EQ(snapshot.nodes.size(), std::size_t(expected.nodes)) << c.name;
            // Three requests when nodes are expected, else only user info and subscription.
            EXPECT_EQ(transport->requests().size(), expected.nodes > 0 ? 3u : 2u) << c.name;
            // Each node expires with the snapshot.
            for (const auto& node : snapshot.nodes) EXPECT_EQ(node.expiresAt, snapshot.validUntil) << c.name;
        } catch (const AppFailure& failure) {
            // toString puts the unexpected failure into the message.
            ASSERT_NE(expected.failure, nullptr) << c.name << ": " << failure.toString();
            EXPECT_EQ(failure.kindName(), expected.failure) << c.name;
            EXPECT_EQ(causeKindOf(failure), expected.cause) << c.name;
        }
    }
}

TEST_F(GatewayTest, SnapshotRequestsCarryTheTokenUnchanged) {
    answerGet("/api/v1/user/info", 200, envelopeOf(baseUser()));
    answerGet("/api/v1/user/getSubscribe", 200, envelopeOf(baseSubscription()));
    answerGet("/api/v1/user/app/nodes", 200, kNodeBody);
    const auto snapshot = runSync(gateway.loadSnapshot(token()));
    EXPECT_EQ(snapshot.nodes.size(), 2u);
    ASSERT_EQ(requests().size(), 3u);
    EXPECT_EQ(requests()[0].uri, at("/api/v1/user/info"));
    // The token is sent unchanged under "authorization", after accept.
    EXPECT_EQ(requests()[0].headers, (Headers{{"accept", kAccept}, {"authorization", "tok-123"}}));
    EXPECT_EQ(requests()[1].uri, at("/api/v1/user/getSubscribe"));
    // The node request uses its own accept header and the fixture's 8s timeout.
    EXPECT_EQ(requests()[2].headers, (Headers{{"accept", kNodeAccept}, {"authorization", "tok-123"}}));
    EXPECT_EQ(requests()[2].timeout, 8s);
}

TEST_F(GatewayTest, WithoutAppNodesTheSubscriptionAddressIsFetchedWithoutTheToken) {
    answerGet("/api/v1/user/info", 200, envelopeOf(baseUser()));
    answerGet("/api/v1/user/getSubscribe", 200, envelopeOf(baseSubscription()));
    transport->answer(ApiHttpMethod::get, kSubscribeUrl, 200, kNodeBody);
    const auto snapshot = runSync(gateway.loadSnapshot(token(false)));
    EXPECT_EQ(snapshot.nodes.size(), 2u);
    ASSERT_EQ(requests().size(), 3u);
    EXPECT_EQ(requests()[2].uri, kSubscribeUrl);
    // The subscription address gets the accept header only, never the panel token.
    EXPECT_EQ(requests()[2].headers, (Headers{{"accept", kNodeAccept}}));
}

TEST_F(GatewayTest, NodeListFailures) {
    struct Case {
        const char* name;
        bool appNodes;
        Json subscribeUrl;
        int status;
        std::string body;
        const char* cause;
    };
    // Every case ends as AccountDataUnavailable: a status of 204 fails just as 500 does, unusable
    // links give SubscriptionUnavailable, malformed UTF-8 gives an opaque cause, and an http
    // address, user-info or no address at all fail without a cause.
    const Case cases[] = {
        {"node status 500", true, kSubscribeUrl, 500, kNodeBody, "none"},
        {"node status 204", true, kSubscribeUrl, 204, kNodeBody, "none"},
        {"no usable node", true, kSubscribeUrl, 200, "vmess://abc\n", "SubscriptionUnavailable"},
        {"malformed UTF-8", true, kSubscribeUrl, 200, "vless://\xC3\x28", "opaque"},
        {"http subscription address", false, "http://sub.example/s?token=1", 200, kNodeBody, "none"},
        {"subscription address with user-info", false, "https://u:p@sub.example/s", 200, kNodeBody, "none"},
        {"no subscription address", false, nullptr, 200, kNodeBody, "none"},
    };
    for (const auto& c : cases) {
        transport = std::make_shared<FakeHttpTransport>();
        XiaoV2bGateway fresh(kRealm, kBase, transport, [] { return kNow; });
        Json sub = baseSubscription();
        sub["subscribe_url"] = c.subscribeUrl;
        transport->answer(ApiHttpMethod::get, at("/api/v1/user/info"), 200, envelopeOf(baseUser()));
        transport->answer(ApiHttpMethod::get, at("/api/v1/user/getSubscribe"), 200, envelopeOf(sub));
        transport->answer(ApiHttpMethod::get, at("/api/v1/user/app/nodes"), c.status, c.body);
        std::shared_ptr<const AppFailure> failure;
        EXPECT_EQ(failureKindOf(fresh.loadSnapshot(token(c.appNodes)), &failure), "AccountDataUnavailable")
            << c.name;
        // `failure` stays empty only when nothing was raised, and the kind check above has then
        // already failed.
        if (failure) {
            EXPECT_EQ(causeKindOf(*failure), c.cause) << c.name;
        }
        // Without app nodes, an unusable subscription address stops the snapshot before a third
        // request.
        if (!c.appNodes) {
            EXPECT_EQ(transport->requests().size(), 2u) << c.name;
        }
    }
}

TEST_F(GatewayTest, SnapshotWrapsPanelAndTransportFailures) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::exception_ptr error;
        const char* cause;
    };
    // Each failure of the user info request is wrapped in AccountDataUnavailable, and the original
    // kind becomes the cause; an exception that is not an AppFailure becomes an opaque cause.
    const Case cases[] = {
        {"401 from the panel", 401, "{}", nullptr, "AuthenticationFailed"},
        {"user data not an object", 200, envelopeOf(Json::array()), nullptr, "ApiUnavailable"},
        {"unaccepted envelope", 200, R"({"status":"fail"})", nullptr, "ApiUnavailable"},
        {"time-out", 0, "", std::make_exception_ptr(RequestTimeout()), "RequestTimeout"},
        {"unexpected error", 0, "", std::make_exception_ptr(std::runtime_error("boom")), "opaque"},
    };
    for (const auto& c : cases) {
        transport = std::make_shared<FakeHttpTransport>();
        XiaoV2bGateway fresh(kRealm, kBase, transport, [] { return kNow; });
        if (c.error) {
            transport->failWith(ApiHttpMethod::get, at("/api/v1/user/info"), c.error);
        } else {
            transport->answer(ApiHttpMethod::get, at("/api/v1/user/info"), c.status, c.body);
        }
        // Subscription data is answered normally, so only the user info request fails.
        transport->answer(ApiHttpMethod::get, at("/api/v1/user/getSubscribe"), 200,
                          envelopeOf(baseSubscription()));
        std::shared_ptr<const AppFailure> failure;
        EXPECT_EQ(failureKindOf(fresh.loadSnapshot(token()), &failure), "AccountDataUnavailable") << c.name;
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(causeKindOf(*failure), c.cause) << c.name;
    }
}

TEST_F(GatewayTest, TokensOfAnotherRealmOrExpiredAreRefusedWithoutARequest) {
    AuthToken otherRealm = token();
    otherRealm.authRealm = "realm-b";
    AuthToken expired = token();
    // An expiry equal to the clock counts as expired.
    expired.expiresAt = kNow;
    for (const auto& t : {otherRealm, expired}) {
        EXPECT_EQ(failureKindOf(gateway.loadSnapshot(t)), "AuthenticationFailed");
        EXPECT_EQ(failureKindOf(gateway.fetchInviteOverview(t)), "AuthenticationFailed");
        EXPECT_EQ(failureKindOf(gateway.createInviteCode(t)), "AuthenticationFailed");
        EXPECT_EQ(failureKindOf(gateway.fetchAnnouncements(t)), "AuthenticationFailed");
        EXPECT_EQ(failureKindOf(gateway.portalLoginUri(t, "dashboard")), "AuthenticationFailed");
        EXPECT_EQ(failureKindOf(gateway.fetchClientUpdate(t, "windows")), "AuthenticationFailed");
    }
    // Every call is refused before any request goes out.
    EXPECT_TRUE(requests().empty());
}

}  // namespace
}  // namespace orvanel::testing
