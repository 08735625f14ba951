/*
 * Tests decodeResponse, which turns a panel HTTP reply into an accepted JSON envelope or throws an
 * AppFailure, along with the message helpers it relies on. Each case gives a status, a body and
 * whether the call is a sign-in. The loop checks either that an object came back or which failure
 * kind was thrown and whether it carries a cause. The cases show the order of the checks. On
 * sign-in, a known message decides first. Then the status code decides. Last come the envelope's
 * "status" and "error" fields.
 */
#include "core/api_client/panel_envelope.h"

#include <gtest/gtest.h>

#include "core/app_core/failures.h"

namespace orvanel {
namespace {

// One row of the table. "auth" marks a sign-in call, and only sign-in calls read the message at
// all.
struct DecodeCase {
    const char* name;
    bool auth;
    int status;
    std::string body;
    const char* expected;  // "accepted" or the failure kind
    // True only for malformed bodies, where the failure must keep the parse error as its cause
    // rather than an empty one.
    bool withCause = false;
};

// Traced example: status 200 with message "TOO MANY LOGIN ATTEMPTS!" on sign-in throws
// AuthenticationRateLimited, even though the envelope says success.
TEST(DecodeResponse, Table) {
    // clang-format off
    const DecodeCase cases[] = {
        // The message decides before the status.
        {"rate limit message on 200", true, 200,
         R"({"status":"success","message":"TOO MANY LOGIN ATTEMPTS!"})", "AuthenticationRateLimited"},
        {"rate limit message untrimmed", true, 500, R"({"message":"  密码错误次数过多，请稍后再试"})",
         "AuthenticationRateLimited"},
        {"bad credentials with ideographic stop", true, 500, R"({"message":"邮箱或密码错误。"})",
         "AuthenticationFailed"},
        {"bad credentials, mixed stops and spaces", true, 400, R"({"message":" Invalid credentials.。. "})",
         "AuthenticationFailed"},
        {"bad credentials over a success envelope", true, 200,
         R"({"status":"success","message":"Email or password is incorrect","data":{}})",
         "AuthenticationFailed"},
        {"other punctuation is kept", true, 500, R"({"message":"Email or password is incorrect!"})",
         "ApiUnavailable"},
        {"suspended", true, 200, R"({"message":"该账号已被停止使用"})", "AccountDisabled"},
        {"messages are ignored outside sign-in", false, 200,
         R"({"status":"success","message":"邮箱或密码错误","data":{}})", "accepted"},
        {"a message that is not text", true, 500, R"({"message":5})", "ApiUnavailable"},
        // Status rules.
        {"429 on sign-in", true, 429, "{}", "AuthenticationRateLimited"},
        {"429 elsewhere", false, 429, "{}", "ApiUnavailable"},
        {"401", false, 401, "", "AuthenticationFailed"},
        {"403", false, 403, R"({"status":"success"})", "AuthenticationFailed"},
        {"422 on sign-in", true, 422, "{}", "AuthenticationFailed"},
        {"422 elsewhere", false, 422, "{}", "ApiUnavailable"},
        {"302", false, 302, "{}", "ApiUnavailable"},
        {"500", false, 500, R"({"status":"success"})", "ApiUnavailable"},
        // The envelope.
        {"SUCCESS in capitals", false, 200, R"({"status":"SUCCESS","data":1})", "accepted"},
        {"ok", false, 200, R"({"status":"Ok"})", "accepted"},
        {"no status", false, 200, R"({"data":[]})", "accepted"},
        {"numeric status ignored", false, 200, R"({"status":0})", "accepted"},
        {"false status ignored", false, 200, R"({"status":false})", "accepted"},
        {"null error", false, 200, R"({"status":"success","error":null})", "accepted"},
        {"other status text", false, 200, R"({"status":"fail"})", "ApiUnavailable"},
        {"other status text on sign-in", true, 200, R"({"status":"fail"})", "AuthenticationFailed"},
        {"an error refuses whatever the status", false, 200, R"({"status":"success","error":"x"})",
         "ApiUnavailable"},
        {"a false error refuses too", false, 200, R"({"error":false})", "ApiUnavailable"},
        // Malformed bodies keep their error as cause.
        {"not JSON", false, 200, "<html>", "ApiUnavailable", true},
        {"not JSON on sign-in", true, 200, "<html>", "ApiUnavailable", true},
        {"not an object", false, 200, "[1]", "ApiUnavailable", true},
        {"malformed UTF-8", false, 200, "{\"status\":\"success\",\"data\":\"\xC3\x28\"}",
         "ApiUnavailable", true},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A fresh response for each case, so no field carries over from the previous row.
        ApiHttpResponse response;
        response.statusCode = c.status;
        response.body = c.body;
        try {
            // If this returns for a row that expects a failure kind, EXPECT_STREQ fails and names
            // the row.
            const Json envelope = decodeResponse(response, c.auth);
            EXPECT_STREQ(c.expected, "accepted") << c.name;
            EXPECT_TRUE(envelope.is_object()) << c.name;
        } catch (const AppFailure& failure) {
            // kindName gives the failure's kind as text, so the same table column serves accepted
            // rows and failures.
            EXPECT_EQ(failure.kindName(), c.expected) << c.name;
            // A cause holding std::monostate means no cause was attached.
            EXPECT_EQ(!std::holds_alternative<std::monostate>(failure.cause()), c.withCause) << c.name;
        }
    }
}

// Normalising trims, lowercases and strips a trailing run of ASCII and ideographic full stops.
// Other punctuation is kept, and a lone stop leaves an empty string. The bad-credentials check
// refuses a message with words after the known phrase, while the rate-limit check accepts one with
// a prefix.
TEST(PanelMessages, Normalisation) {
    EXPECT_EQ(normalizeMessage("  Your Account Has Been Suspended。。..  "),
              "your account has been suspended");
    EXPECT_EQ(normalizeMessage("done!"), "done!");
    EXPECT_EQ(normalizeMessage("。"), "");
    EXPECT_TRUE(isSuspendedMessage("该账户已被停止使用."));
    EXPECT_FALSE(isBadCredentialsMessage("invalid credentials, try again"));
    EXPECT_TRUE(isRateLimitedMessage("Error: too many password attempts."));
}

}  // namespace
}  // namespace orvanel
