/*
 * Turns a panel HTTP answer into its JSON envelope, or into the failure that answer stands for,
 * and sorts sign-in messages into rate-limit, bad-credential and suspension cases. The message
 * checks and the envelope check share lowerCase, which goes through QString. decodeResponse works
 * in a fixed order: for sign-in requests it first reads "message", then it checks the status code,
 * then the body must be a JSON object whose "error" and "status" accept it. A sign-in body is
 * parsed once, kept in `early`, and reused after the status checks.
 */
#include "core/api_client/panel_envelope.h"

#include <QString>
#include <array>
#include <optional>
#include <stdexcept>

#include "core/api_client/panel_values.h"
#include "core/app_core/failures.h"

namespace orvanel {
namespace {

// Lowers through QString so that case folding covers Unicode letters and not only ASCII; entries
// without letter case pass through unchanged.
std::string lowerCase(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
}

// Matched as substrings of the lower-cased message, so a longer message that contains one of these
// entries still counts as rate limiting.
constexpr std::array<std::string_view, 5> kRateLimited{"密码错误次数过多", "登录尝试次数过多",
                                                       "too many password errors", "too many login attempts",
                                                       "too many password attempts"};
// Unlike kRateLimited, this list and kSuspended are compared with the whole normalized message, so
// any extra word breaks the match; the entries are written lower case and without a final stop to
// fit normalizeMessage's output.
constexpr std::array<std::string_view, 6> kBadCredentials{"邮箱或密码错误",
                                                          "账号或密码错误",
                                                          "incorrect email or password",
                                                          "email or password is incorrect",
                                                          "email or password is invalid",
                                                          "invalid credentials"};
constexpr std::array<std::string_view, 3> kSuspended{"该账户已被停止使用", "该账号已被停止使用",
                                                     "your account has been suspended"};

// Exact comparison; N is deduced, so one template serves both lists of different lengths.
template <std::size_t N>
bool equalsAny(const std::string& text, const std::array<std::string_view, N>& list) {
    for (auto entry : list) {
        if (text == entry) return true;
    }
    return false;
}

// The body as a JSON value; throws std::invalid_argument for malformed UTF-8 or JSON.
Json parseBody(const ApiHttpResponse& response) {
    const std::string text = response.bodyText();
    auto value = parseJson(text);
    // An empty result from parseJson becomes invalid_argument, so callers need to catch only one
    // exception type.
    if (!value) throw std::invalid_argument("the answer is not JSON");
    return std::move(*value);
}

}  // namespace

// Trims and lowers first, then the loop strips trailing "." and "。" in any mix. Example: " Invalid
// Credentials.。. " gives "invalid credentials". Stripping stops at the first other character, so
// in "x. ." only the last "." goes and "x. " remains.
std::string normalizeMessage(std::string_view message) {
    std::string text =
        QString::fromUtf8(message.data(), qsizetype(message.size())).trimmed().toLower().toStdString();
    // The ideographic stop takes several UTF-8 bytes, so it is compared as a byte suffix and
    // removed with resize.
    constexpr std::string_view kIdeographicStop = "。";
    for (;;) {
        if (!text.empty() && text.back() == '.') {
            text.pop_back();
        } else if (text.size() >= kIdeographicStop.size() &&
                   std::string_view(text).substr(text.size() - kIdeographicStop.size()) == kIdeographicStop) {
            text.resize(text.size() - kIdeographicStop.size());
        } else {
            return text;
        }
    }
}

// No trimming is needed, because the test is a substring search.
bool isRateLimitedMessage(std::string_view message) {
    const std::string lower = lowerCase(message);
    for (auto entry : kRateLimited) {
        if (lower.find(entry) != std::string::npos) return true;
    }
    return false;
}

bool isBadCredentialsMessage(std::string_view message) {
    return equalsAny(normalizeMessage(message), kBadCredentials);
}

bool isSuspendedMessage(std::string_view message) {
    return equalsAny(normalizeMessage(message), kSuspended);
}

Json decodeResponse(const ApiHttpResponse& response, bool authRequest) {
    // Holds the sign-in body so that it is parsed only once.
    std::optional<Json> early;
    if (authRequest) {
        try {
            early = parseBody(response);
        } catch (const std::invalid_argument&) {
        }
        // With no parsed body, memberOf on a default (null) Json gives the absent value, so the
        // string check below fails.
        const Json& message = early ? memberOf(*early, "message") : memberOf(Json(), "message");
        if (message.is_string()) {
            const auto& text = message.get_ref<const std::string&>();
            // Order matters: a message is tested as rate limiting first, then as bad credentials,
            // then as suspension.
            if (isRateLimitedMessage(text)) throw AuthenticationRateLimited::instance();
            if (isBadCredentialsMessage(text)) throw AuthenticationFailed::instance();
            if (isSuspendedMessage(text)) throw AccountDisabled::instance();
        }
    }
    const int status = response.statusCode;
    // 429 means rate limiting only for sign-in; on other requests it falls through to
    // ApiUnavailable below.
    if (authRequest && status == 429) throw AuthenticationRateLimited::instance();
    // 401 and 403 mean failed authentication on every request; 422 does so only on sign-in.
    if (status == 401 || status == 403 || (authRequest && status == 422))
        throw AuthenticationFailed::instance();
    // Every other status outside 200–299 (for example 404 or 500) gives ApiUnavailable without a
    // cause.
    if (status < 200 || status > 299) throw ApiUnavailable();

    Json envelope;
    try {
        // If the early parse failed, parseBody runs again here and throws, so a non-JSON 2xx
        // answer ends as ApiUnavailable with the parse error as its cause.
        envelope = early ? std::move(*early) : parseBody(response);
        if (!envelope.is_object()) throw std::invalid_argument("the answer is not a JSON object");
    } catch (const std::exception&) {
        // Catches any exception, the non-object check included, and keeps it as the cause.
        throw ApiUnavailable(causeFromException(std::current_exception()));
    }
    const auto error = envelope.find("error");
    const auto state = envelope.find("status");
    // Accepted when "error" is absent or null. A string "status" must then be "success" or "ok" in
    // any case; an absent or non-string "status" leaves the answer accepted. Example:
    // {"status":"fail"} is refused.
    bool accepted = error == envelope.end() || error->is_null();
    if (accepted && state != envelope.end() && state->is_string()) {
        const std::string lower = lowerCase(state->get_ref<const std::string&>());
        accepted = lower == "success" || lower == "ok";
    }
    if (!accepted) {
        // A refused envelope on sign-in means refused credentials rather than an unavailable
        // service.
        if (authRequest) throw AuthenticationFailed::instance();
        throw ApiUnavailable();
    }
    return envelope;
}

}  // namespace orvanel
