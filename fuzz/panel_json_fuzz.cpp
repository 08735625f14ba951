// The panel's answers and notices come from outside. Decoding them may only raise the
// failures the gateway documents, and what it returns keeps its invariants: envelopes are
// objects, quotas stay within [0, quota], notices have ids and titles, links are https.
//
// Input: one mode byte, then up to three bodies separated by the byte 0x1E.
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_client/notice_html.h"
#include "core/api_client/panel_envelope.h"
#include "core/api_client/panel_values.h"
#include "core/api_client/tests/fake_http_transport.h"
#include "core/api_client/xiaov2b_gateway.h"
#include "core/app_core/failures.h"
#include "core/app_core/testing/run_sync.h"
#include "core/app_core/utf8.h"

namespace {

using namespace orvanel;

// A fixed clock keeps the gateway's expiry and validity checks the same across runs.
const Instant kNow = Instant{Seconds{1'704'067'200}};
// Indexed by the selector's upper bits, mixing success, redirect, client-error and server-error
// codes.
constexpr int kStatuses[] = {200, 201, 204, 302, 400, 401, 403, 404, 405, 422, 429, 500};

void check(bool condition) {
    if (!condition) std::abort();
}

// Cuts at most two separators, so the third body keeps any further 0x1E bytes, and pads to exactly
// three bodies. For example, "a\x1eb" gives {"a", "b", ""}.
std::vector<std::string> split(std::string_view rest) {
    std::vector<std::string> parts;
    for (int i = 0; i < 2; ++i) {
        const auto at = rest.find('\x1e');
        if (at == std::string_view::npos) break;
        parts.emplace_back(rest.substr(0, at));
        rest.remove_prefix(at + 1);
    }
    parts.emplace_back(rest);
    while (parts.size() < 3) parts.emplace_back();
    return parts;
}

// Cross-checks the integer helpers. intOrZero must equal panelInteger or 0, and requireInt must
// equal panelInteger's value, throwing SubscriptionUnavailable only when panelInteger is empty.
void checkValues(const Json& value) {
    const auto number = panelInteger(value);
    check(intOrZero(value) == number.value_or(0));
    try {
        check(requireInt(value) == *number);
    } catch (const SubscriptionUnavailable&) {
        check(!number);
    }
    try {
        // The conversion may throw or return nothing; an instant it does return must be
        // representable.
        const auto instant = epochSecondsToUtc(value);
        check(!instant || isRepresentableInstant(*instant));
    } catch (const SubscriptionUnavailable&) {
    }
    (void)isTruthy(value);
}

void decodeMode(std::uint8_t selector, const std::string& body) {
    ApiHttpResponse response;
    // Bit 0 sets decodeResponse's flag and the remaining bits pick the status. For example,
    // selector 5 picks index 2, status 204, with the flag set.
    response.statusCode = kStatuses[(selector >> 1) % std::size(kStatuses)];
    response.body = body;
    try {
        const Json envelope = decodeResponse(response, (selector & 1) != 0);
        check(envelope.is_object());
        const Json& data = memberOf(envelope, "data");
        checkValues(data);
        if (data.is_object() || data.is_array()) {
            for (const auto& item : data) checkValues(item);
        }
    } catch (const AppFailure&) {
    }
}

void noticeMode(const std::string& html) {
    check(isValidUtf8(htmlToPlainText(html)));
    const auto links = extractNoticeLinks(html);
    for (std::size_t i = 0; i < links.size(); ++i) {
        check(links[i].uri.rfind("https://", 0) == 0 && !links[i].title.empty() &&
              isValidUtf8(links[i].title));
        // Each link's URI is compared with every earlier one, so duplicates abort.
        for (std::size_t j = 0; j < i; ++j) check(links[j].uri != links[i].uri);
    }
}

void gatewayMode(std::uint8_t selector, const std::vector<std::string>& bodies) {
    // The fake transport serves six endpoints from the three bodies, with each body reused by two
    // endpoints.
    auto transport = std::make_shared<testing::FakeHttpTransport>();
    const std::string base = "https://panel.example";
    XiaoV2bGateway gateway("realm", base, transport, [] { return kNow; });
    // The selector's bit 0 fills the token's last field.
    const AuthToken token{"token", kNow + std::chrono::hours(1), "realm", (selector & 1) != 0};
    transport->answer(ApiHttpMethod::get, base + "/api/v1/user/info", 200, bodies[0]);
    transport->answer(ApiHttpMethod::get, base + "/api/v1/user/getSubscribe", 200, bodies[1]);
    transport->answer(ApiHttpMethod::get, base + "/api/v1/user/app/nodes", 200, bodies[2]);
    transport->answer(ApiHttpMethod::get, base + "/api/v1/user/notice/fetch", 200, bodies[0]);
    transport->answer(ApiHttpMethod::get, base + "/api/v1/user/invite/fetch", 200, bodies[1]);
    transport->answer(ApiHttpMethod::post, base + "/api/v1/passport/auth/getQuickLoginUrl", 200, bodies[2]);
    try {
        // runSync drives the gateway's coroutine to completion on this thread.
        const auto snapshot = testing::runSync(gateway.loadSnapshot(token));
        const auto& account = snapshot.account;
        // Remaining bytes must stay within [0, max(totalBytes, 0)], so a negative total still
        // allows only 0.
        check(account.remainingBytes >= 0 &&
              account.remainingBytes <= std::max<std::int64_t>(account.totalBytes, 0));
        check(account.isActiveAt(kNow) || snapshot.nodes.empty());
        // The snapshot must stay valid for some time after now and for no more than 24 hours.
        check(kNow < snapshot.validUntil && snapshot.validUntil <= kNow + std::chrono::hours(24));
    } catch (const AccountDataUnavailable&) {
    } catch (const AccountDisabled&) {
    }
    try {
        for (const auto& notice : testing::runSync(gateway.fetchAnnouncements(token)))
            check(notice.id > 0 && !notice.title.empty() && isRepresentableInstant(notice.createdAt));
    } catch (const ApiUnavailable&) {
    } catch (const AuthenticationFailed&) {
    }
    try {
        (void)testing::runSync(gateway.fetchInviteOverview(token));
    } catch (const ApiUnavailable&) {
    } catch (const AuthenticationFailed&) {
    }
    try {
        check(testing::runSync(gateway.portalLoginUri(token, "dashboard"))
                  .rfind(base + "/#/login?verify=", 0) == 0);
    } catch (const IntegrityFailure&) {
    } catch (const ApiUnavailable&) {
    } catch (const AuthenticationFailed&) {
    }
}

}  // namespace

// libFuzzer calls this once before any input. The static application object lives for the whole
// process.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The gateway's coroutines are driven by runSync, which needs an application object.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no mode byte.
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // selector % 3 picks the mode and selector / 3 passes the remaining bits on. For example, 7
    // runs the notice mode, and 8 runs the gateway mode with selector 2.
    switch (selector % 3) {
        case 0:
            decodeMode(selector / 3, std::string(rest));
            break;
        case 1:
            noticeMode(std::string(rest));
            break;
        default:
            gatewayMode(selector / 3, split(rest));
            break;
    }
    return 0;
}
