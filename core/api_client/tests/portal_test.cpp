/*
 * Tests the gateway's portal calls: invitations, notices, the quick-login address, subscription
 * tokens and client update lookup. Each fixture test primes the transport with a panel envelope
 * for a path or full address and runs a gateway call. It then checks the decoded value, or the
 * failure kind through failureKindOf, and often the requests the gateway recorded. Several tests
 * show a call refused before it sends anything, by comparing the recorded request count.
 */
#include "core/api_client/subscription_token.h"
#include "core/api_client/tests/gateway_fixture.h"
#include "core/app_core/failures.h"

namespace orvanel::testing {
namespace {

// ---- Invitations ----

TEST_F(GatewayTest, InviteOverview) {
    // An empty expected value means the fetch must fail with ApiUnavailable.
    struct Case {
        const char* name;
        Json data;
        std::optional<InviteOverview> expected;
    };
    // clang-format off
    const Case cases[] = {
        {"stat with 5 items; bad codes skipped",
         {{"codes",
           Json::array({{{"code", "ABC"}}, {{"code", ""}}, {{"code", 5}}, "DEF", {{"code", "GHI"}}})},
          {"stat", {3, 99, 98, "20", 1500.7}}},
         InviteOverview{{{"ABC"}, {"GHI"}}, 3, 20, 1500}},
        {"odd stat values count as 0", {{"codes", Json::array()}, {"stat", {"x", 0, 0, nullptr, 1e300, 7}}},
         InviteOverview{{}, 0, 0, 0}},
        {"stat with 4 items", {{"codes", Json::array()}, {"stat", {1, 2, 3, 4}}}, std::nullopt},
        {"codes not a list", {{"codes", Json::object()}, {"stat", {1, 2, 3, 4, 5}}}, std::nullopt},
        {"data not an object", Json::array(), std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The same path is answered again for each case, so each fetch reads that case's data.
        answerGet("/api/v1/user/invite/fetch", 200, envelopeOf(c.data));
        if (c.expected) {
            EXPECT_EQ(runSync(gateway.fetchInviteOverview(token())), *c.expected) << c.name;
        } else {
            EXPECT_EQ(failureKindOf(gateway.fetchInviteOverview(token())), "ApiUnavailable") << c.name;
        }
    }
    // The panel token goes out as the authorization header next to the JSON accept header.
    EXPECT_EQ(requests().back().headers,
              (Headers{{"accept", "application/json"}, {"authorization", "tok-123"}}));
}

// Only the JSON value true is accepted. The text "true", 1, false and null are all refused, and
// the request is a GET.
TEST_F(GatewayTest, CreateInviteCodeWantsExactlyTrue) {
    answerGet("/api/v1/user/invite/save", 200, envelopeOf(true));
    runSync(gateway.createInviteCode(token()));
    EXPECT_EQ(requests().back().method, ApiHttpMethod::get);
    for (const Json& data : {Json("true"), Json(1), Json(false), Json()}) {
        answerGet("/api/v1/user/invite/save", 200, envelopeOf(data));
        EXPECT_EQ(failureKindOf(gateway.createInviteCode(token())), "ApiUnavailable") << data.dump();
    }
}

// ---- Notices ----

TEST_F(GatewayTest, AnnouncementsSkipMalformedNotices) {
    // Builds one notice object; individual fields are varied below to see which rows are dropped.
    const auto notice = [](Json id, Json title, Json content, Json created) {
        return Json{
            {"id", id}, {"title", title}, {"content", content}, {"created_at", created}, {"popup", 1}};
    };
    // Worked example for the "stat" list {3, 99, 98, "20", 1500.7}: the overview takes items 0, 3
    // and 4, giving 3, 20 and 1500. In the list below, only ids 7 and 16 survive. Zero or text
    // ids, an empty title, non-text content, a created time that is zero, null, text, negative or
    // too large, and a non-object entry are each skipped rather than failing the whole list.
    const Json list = Json::array({
        notice(7, "Kept", "<p>Hello</p><p>See https://example.com/a.</p>", 1'700'000'000),
        notice(0, "zero id", "", 1'700'000'000),
        notice("8", "text id", "", 1'700'000'000),
        notice(9, "", "", 1'700'000'000),
        notice(10, "content not text", 5, 1'700'000'000),
        notice(11, "created 0", "", 0),
        notice(12, "created null", "", nullptr),
        notice(13, "created text", "", "x"),
        notice(14, "created negative", "", -5),
        notice(15, "created unrepresentable", "", 1e15),
        notice(16, "Created as text", "plain", " 1700000000.9 "),
        "not an object",
    });
    answerGet("/api/v1/user/notice/fetch", 200, envelopeOf(list));
    const auto notices = runSync(gateway.fetchAnnouncements(token()));
    // Notice 7 comes back with its content as plain text and its https link extracted with the
    // host as title.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0], (Announcement{7,
                                        "Kept",
                                        "Hello\nSee https://example.com/a.",
                                        Instant{Seconds{1'700'000'000}},
                                        {{"example.com", "https://example.com/a"}}}));
    EXPECT_EQ(notices[1].id, 16);
    // The text " 1700000000.9 " is trimmed and truncated to whole seconds.
    EXPECT_EQ(notices[1].createdAt, Instant{Seconds{1'700'000'000}});

    // Data that is an object instead of a list fails the whole call.
    answerGet("/api/v1/user/notice/fetch", 200, envelopeOf(Json::object()));
    EXPECT_EQ(failureKindOf(gateway.fetchAnnouncements(token())), "ApiUnavailable");
}

// ---- Quick login ----

const std::string kQuickLoginPath = "/api/v1/passport/auth/getQuickLoginUrl";

// The reply's host is replaced by the gateway's own host. The ticket "ab%26c+d" keeps its encoded
// "&" while its "+" is sent on as %2B. The request is a form POST whose body carries only the
// redirect.
TEST_F(GatewayTest, PortalLoginUsesTheGatewayHostAndTheCheckedTicket) {
    transport->answer(ApiHttpMethod::post, at(kQuickLoginPath), 200,
                      envelopeOf("https://other.example/x#/login?verify=ab%26c+d&redirect=plan"));
    const std::string uri = runSync(gateway.portalLoginUri(token(), "plan"));
    EXPECT_EQ(uri, "https://panel.example/#/login?verify=ab%26c%2Bd&redirect=plan");
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].method, ApiHttpMethod::post);
    EXPECT_EQ(requests()[0].headers, (Headers{{"accept", "application/json"},
                                              {"authorization", "tok-123"},
                                              {"content-type", "application/x-www-form-urlencoded"}}));
    EXPECT_EQ(requests()[0].body, "redirect=plan");
}

// A reply is refused when its redirect differs from the one requested or its ticket is missing,
// empty or longer than 256 characters. It is also refused when it is not https, has no "#/login"
// fragment route, or is not text.
TEST_F(GatewayTest, PortalLoginRefusals) {
    struct Case {
        const char* name;
        Json data;
        std::string_view message;
    };
    // One character over the accepted length; 256 characters pass below.
    const std::string longTicket(257, 'v');
    // clang-format off
    const Case cases[] = {
        {"redirect mismatch", "https://p.example/#/login?verify=abc&redirect=plan",
         integrity::kQuickLoginTicketInvalid},
        {"ticket too long", "https://p.example/#/login?verify=" + longTicket + "&redirect=dashboard",
         integrity::kQuickLoginTicketInvalid},
        {"empty ticket", "https://p.example/#/login?verify=&redirect=dashboard",
         integrity::kQuickLoginTicketInvalid},
        {"no ticket", "https://p.example/#/login?redirect=dashboard", integrity::kQuickLoginTicketInvalid},
        {"http", "http://p.example/#/login?verify=abc&redirect=dashboard", integrity::kQuickLoginUrlInvalid},
        {"another route", "https://p.example/#/register?verify=abc&redirect=dashboard",
         integrity::kQuickLoginUrlInvalid},
        {"no fragment", "https://p.example/login?verify=abc&redirect=dashboard",
         integrity::kQuickLoginUrlInvalid},
        {"not text", Json::object(), integrity::kQuickLoginUrlInvalid},
    };
    // clang-format on
    for (const auto& c : cases) {
        transport->answer(ApiHttpMethod::post, at(kQuickLoginPath), 200, envelopeOf(c.data));
        std::shared_ptr<const AppFailure> failure;
        EXPECT_EQ(failureKindOf(gateway.portalLoginUri(token(), "dashboard"), &failure), "IntegrityFailure")
            << c.name;
        // The guard keeps a missing failure from being dereferenced when the call did not fail as
        // expected.
        if (failure) {
            EXPECT_EQ(failure->message(), c.message) << c.name;
        }
    }
    transport->answer(
        ApiHttpMethod::post, at(kQuickLoginPath), 200,
        envelopeOf("https://p.example/#/login?verify=" + std::string(256, 'v') + "&redirect=dashboard"));
    EXPECT_NO_THROW(runSync(gateway.portalLoginUri(token(), "dashboard")));

    // A redirect outside the allowed set is refused before anything is sent, so the request count
    // stays the same.
    const auto before = requests().size();
    std::shared_ptr<const AppFailure> failure;
    EXPECT_EQ(failureKindOf(gateway.portalLoginUri(token(), "admin"), &failure), "IntegrityFailure");
    EXPECT_EQ(failure->message(), integrity::kPortalRedirectNotAllowed);
    EXPECT_EQ(requests().size(), before);
}

// ---- Client update ----

TEST(SubscriptionTokenOf, Table) {
    // The "token" query value is used first, percent-decoded and trimmed. Otherwise the token is
    // the first non-empty segment after the last "subscribe" path segment, where "sub%73cribe"
    // also counts. Blank results give nothing, as does "subscribed".
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://s.example/api/v1/client/subscribe?token=abc", "abc"},
        {"https://s.example/api/v1/client/subscribe?token=%20abc%20&x=1", "abc"},
        {"https://s.example/sub/subscribe/tok123", "tok123"},
        {"https://s.example/subscribe/a/subscribe/b", "b"},
        {"https://s.example/subscribe//b", "b"},
        {"https://s.example/subscribe/a%2Fb%20", "a/b"},
        {"https://s.example/sub%73cribe/c", "c"},
        {"https://s.example/x?token=%20%20", std::nullopt},
        {"https://s.example/api/subscribe", std::nullopt},
        {"https://s.example/api/subscribe/", std::nullopt},
        {"https://s.example/subscribe/%20", std::nullopt},
        {"https://s.example/subscribed/x", std::nullopt},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(subscriptionTokenOf(address), expected) << address;
}

// The version endpoint on the panel base, with the subscription token as a query value.
const std::string kVersionUrl = "https://panel.example/api/v1/client/app/getVersion?token=abc";

// The platform " Windows " is trimmed and lowercased to choose the "windows_" keys before the
// general ones. Null platform keys fall back to the general ones, but an empty one gives no
// update. The numeric version 1.10 is written in its shortest form, "1.1". A download address
// without a scheme gets https. Addresses that use http or carry user-info are dropped, but the
// version is still returned.
TEST_F(GatewayTest, ClientUpdateVersionAndDownload) {
    struct Case {
        const char* name;
        Json data;
        std::optional<ClientUpdateInfo> expected;
    };
    // clang-format off
    const Case cases[] = {
        {"platform keys preferred; scheme added",
         {{"windows_version", " 2.0 "}, {"version", "1.0"}, {"windows_download_url", " dl.example/x.exe "},
          {"download_url", "https://other.example/y"}},
         ClientUpdateInfo{"2.0", "https://dl.example/x.exe"}},
        {"general keys when the platform's are absent or null",
         {{"windows_version", nullptr}, {"version", 3}, {"download_url", "https://dl.example/y"}},
         ClientUpdateInfo{"3", "https://dl.example/y"}},
        {"numeric version in its shortest form", {{"version", 1.10}}, ClientUpdateInfo{"1.1", std::nullopt}},
        {"http download gives no address", {{"version", "2"}, {"download_url", "http://dl.example/y"}},
         ClientUpdateInfo{"2", std::nullopt}},
        {"download with user-info gives no address",
         {{"version", "2"}, {"download_url", "https://u@dl.example/y"}},
         ClientUpdateInfo{"2", std::nullopt}},
        {"download not text", {{"version", "2"}, {"download_url", 5}}, ClientUpdateInfo{"2", std::nullopt}},
        {"empty platform version does not fall back", {{"windows_version", ""}, {"version", "1.0"}},
         std::nullopt},
        {"no version", {{"download_url", "https://dl.example/y"}}, std::nullopt},
        {"boolean version", {{"version", true}}, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The same address is answered for every case, because the subscription address and base
        // never change.
        transport->answer(ApiHttpMethod::get, kVersionUrl, 200, envelopeOf(c.data));
        const auto info =
            runSync(gateway.fetchClientUpdateFor("https://s.example/s?token=abc", " Windows ", kBase));
        EXPECT_EQ(info, c.expected) << c.name;
    }
    // The subscription token travels in the query; the panel token does not travel at all.
    EXPECT_EQ(requests().back().headers, (Headers{{"accept", "application/json"}}));
}

// With no token there is no update and no request. A subscription address must be https without
// user-info, and the panel base must be https, otherwise an IntegrityFailure is thrown before any
// request.
TEST_F(GatewayTest, ClientUpdateOrigins) {
    // No token: nothing, and no request.
    EXPECT_EQ(runSync(gateway.fetchClientUpdateFor("https://s.example/api/subscribe", "windows", kBase)),
              std::nullopt);
    EXPECT_TRUE(requests().empty());

    std::shared_ptr<const AppFailure> failure;
    for (const char* address : {"http://s.example/s?token=a", "https://u@s.example/s?token=a", "s.example"}) {
        EXPECT_EQ(failureKindOf(gateway.fetchClientUpdateFor(address, "windows", kBase), &failure),
                  "IntegrityFailure");
        EXPECT_EQ(failure->message(), integrity::kSubscriptionOriginInvalid) << address;
    }
    EXPECT_EQ(failureKindOf(gateway.fetchClientUpdateFor("https://s.example/s?token=a", "windows",
                                                         "http://panel.example"),
                            &failure),
              "IntegrityFailure");
    EXPECT_EQ(failure->message(), integrity::kPanelUpdateOriginInvalid);
    EXPECT_TRUE(requests().empty());

    // The token from the path, encoded into the query of the version base.
    transport->answer(ApiHttpMethod::get, "https://v.example/api/v1/client/app/getVersion?token=a%26b", 200,
                      envelopeOf({{"version", "5"}}));
    // Only the origin of the version base is kept; its path and query are dropped. The path token
    // "a&b" is encoded as a%26b in the query.
    EXPECT_EQ(runSync(gateway.fetchClientUpdateFor("https://s.example/subscribe/a&b", "windows",
                                                   "https://v.example/old/path?q=1")),
              (ClientUpdateInfo{"5", std::nullopt}));

    transport->answer(ApiHttpMethod::get, "https://v.example/api/v1/client/app/getVersion?token=a%26b", 200,
                      envelopeOf(Json::array()));
    // A version reply whose data is not an object fails with ApiUnavailable rather than giving no
    // update.
    EXPECT_EQ(failureKindOf(gateway.fetchClientUpdateFor("https://s.example/subscribe/a&b", "windows",
                                                         "https://v.example"),
                            &failure),
              "ApiUnavailable");
}

// The panel is asked for "subscribe_url" first, and its answer then drives the version lookup.
TEST_F(GatewayTest, ClientUpdateReadsTheSubscriptionAddressFromThePanel) {
    answerGet("/api/v1/user/getSubscribe", 200,
              envelopeOf({{"subscribe_url", "https://s.example/s?token=abc"}}));
    transport->answer(ApiHttpMethod::get, kVersionUrl, 200, envelopeOf({{"windows_version", "9"}}));
    EXPECT_EQ(runSync(gateway.fetchClientUpdate(token(), "windows")), (ClientUpdateInfo{"9", std::nullopt}));

    // A number, an address that does not parse, or null in "subscribe_url" all fail with
    // ApiUnavailable.
    for (const Json& address : {Json(5), Json("ht tp://bad"), Json()}) {
        answerGet("/api/v1/user/getSubscribe", 200, envelopeOf({{"subscribe_url", address}}));
        EXPECT_EQ(failureKindOf(gateway.fetchClientUpdate(token(), "windows")), "ApiUnavailable")
            << address.dump();
    }
}

}  // namespace
}  // namespace orvanel::testing
