/*
 * The client of one XiaoV2b panel: it resolves request paths against a base address that the
 * constructor has already checked, and sends them through the shared transport. login tries the
 * application sign-in first and falls back to the plain one on 404 or 405; the route taken is
 * stored in the token as supportsAppNodes. loadSnapshot checks the token, reads user and
 * subscription data in turn, and derives the account figures and how long the snapshot stays
 * valid. Only for an active account does it fetch and parse the node list, over the route the
 * token records. Its failures reach the caller as AccountDataUnavailable, except AccountDisabled.
 */
#include "core/api_client/xiaov2b_gateway.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <stdexcept>

#include "core/api_client/panel_envelope.h"
#include "core/api_client/panel_paths.h"
#include "core/api_client/panel_values.h"
#include "core/app_core/failures.h"
#include "core/app_core/uri.h"
#include "core/app_core/utf8.h"

namespace orvanel {
namespace {

constexpr std::string_view kNodeListAccept = "text/plain, application/octet-stream";
// One day: the longest a snapshot, and the node leases parsed with it, stay valid.
constexpr Seconds kSnapshotLifetime{86'400};

// quota − uploaded − downloaded within [0, quota]. Negative counters count as nothing, and
// each step stays inside int64.
std::int64_t remainingBytes(std::int64_t quota, std::int64_t uploaded, std::int64_t downloaded) {
    // Subtracting step by step with a clamp avoids overflow: quota 100, uploaded 30, downloaded 90
    // gives 70, and then 90 >= 70 gives 0.
    std::int64_t remaining = std::max<std::int64_t>(quota, 0);
    for (const std::int64_t used : {uploaded, downloaded}) {
        if (used <= 0) continue;
        remaining = used >= remaining ? 0 : remaining - used;
    }
    return remaining;
}

}  // namespace

XiaoV2bGateway::XiaoV2bGateway(std::string authRealm, std::string baseUri,
                               std::shared_ptr<const HttpTransport> transport, Clock clock,
                               std::chrono::milliseconds requestTimeout)
    : _authRealm(std::move(authRealm)),
      _baseUri(std::move(baseUri)),
      _transport(std::move(transport)),
      _clock(std::move(clock)),
      _requestTimeout(requestTimeout) {
    // Checking the address here means every later _resolve works from an accepted base.
    if (!isAcceptableOutsideAddress(_baseUri)) raiseIntegrity(integrity::kPanelBaseHttps);
}

std::string XiaoV2bGateway::_resolve(std::string_view path) const {
    // Resolution follows RFC 3986: a path that starts with "/" replaces the whole base path, while
    // a relative one replaces only the last base segment.
    const QUrl base = QUrl::fromEncoded(QByteArray::fromStdString(_baseUri));
    const QUrl reference = QUrl::fromEncoded(QByteArray(path.data(), qsizetype(path.size())));
    return base.resolved(reference).toString(QUrl::FullyEncoded).toStdString();
}

QCoro::Task<Json> XiaoV2bGateway::_getJson(std::string path, std::optional<std::string> token) const {
    ApiHttpRequest request;
    request.method = ApiHttpMethod::get;
    request.uri = _resolve(path);
    request.headers.emplace_back("accept", "application/json");
    // The token text goes into the header exactly as stored, with no scheme prefix.
    if (token) request.headers.emplace_back("authorization", *token);
    request.timeout = _requestTimeout;
    auto response = co_await _transport->send(std::move(request));
    co_return decodeResponse(response, false);
}

QCoro::Task<ApiHttpResponse> XiaoV2bGateway::_postJson(std::string path, std::string body) const {
    ApiHttpRequest request;
    request.method = ApiHttpMethod::post;
    request.uri = _resolve(path);
    request.headers = {{"accept", "application/json"}, {"content-type", "application/json"}};
    request.body = std::move(body);
    request.timeout = _requestTimeout;
    auto response = co_await _transport->send(std::move(request));
    // The raw response is returned; login reads its status before decoding.
    co_return response;
}

void XiaoV2bGateway::_requireValidToken(const AuthToken& token, Instant now) const {
    // The realm check keeps a token issued by another endpoint from being used on this one.
    if (token.authRealm != _authRealm || !token.isValidAt(now)) throw AuthenticationFailed::instance();
}

QCoro::Task<void> XiaoV2bGateway::probeGuestConfig() const {
    Json envelope;
    try {
        auto decoded = co_await _getJson(std::string(panel_paths::kGuestConfig), std::nullopt);
        envelope = std::move(decoded);
    } catch (const AuthenticationFailed& refused) {
        // A panel that wants a sign-in for its public configuration is not usable.
        throw ApiUnavailable(refused.clone());
    }
    // Only the envelope's shape is checked: its "data" must be a JSON object.
    requireJsonObject(memberOf(envelope, "data"), "Guest configuration is invalid.");
}

QCoro::Task<AuthToken> XiaoV2bGateway::login(LoginCredentials credentials) const {
    const std::string email = QString::fromUtf8(credentials.email.data(), qsizetype(credentials.email.size()))
                                  .trimmed()
                                  .toStdString();
    // Credentials that are not text cannot belong to any account (and cannot be encoded).
    if (!isValidUtf8(email) || !isValidUtf8(credentials.password)) throw AuthenticationFailed::instance();
    // The body is serialized once, so both sign-in endpoints receive the same text.
    OrderedJson body = OrderedJson::object();
    body["email"] = email;
    body["password"] = credentials.password;
    const std::string bodyText = toCompactJson(body);

    auto response = co_await _postJson(std::string(panel_paths::kAppLogin), bodyText);
    // A panel without the application sign-in serves no application node list either.
    const bool supportsAppNodes = response.statusCode != 404 && response.statusCode != 405;
    if (!supportsAppNodes) {
        auto fallback = co_await _postJson(std::string(panel_paths::kLogin), bodyText);
        response = std::move(fallback);
    }
    const Json envelope = decodeResponse(response, true);
    const Json& data = memberOf(envelope, "data");
    requireJsonObject(data, "Login data is invalid.");
    const Json& authData = memberOf(data, "auth_data");
    // A missing, non-string or empty auth_data counts as a refused sign-in.
    if (!authData.is_string() || authData.get_ref<const std::string&>().empty())
        throw AuthenticationFailed::instance();

    AuthToken token;
    token.token = authData.get<std::string>();
    // The token's lifetime comes from the local clock plus a fixed span, not from the panel.
    token.expiresAt = _clock() + kAuthTokenLifetime;
    token.authRealm = _authRealm;
    // This flag later selects the node-list route in fetchNodeList.
    token.supportsAppNodes = supportsAppNodes;
    co_return token;
}

QCoro::Task<ClientSnapshot> XiaoV2bGateway::loadSnapshot(AuthToken token) const {
    const Instant now = _clock();
    // This runs outside the try block, so AuthenticationFailed reaches the caller unwrapped.
    _requireValidToken(token, now);
    try {
        auto snapshot = co_await _fetchSnapshot(token, now);
        co_return snapshot;
    } catch (const AccountDisabled&) {
        throw;
    } catch (const AccountDataUnavailable&) {
        throw;
    } catch (...) {
        // Any other failure becomes AccountDataUnavailable carrying its cause.
        throw AccountDataUnavailable(causeFromException(std::current_exception()));
    }
}

QCoro::Task<ClientSnapshot> XiaoV2bGateway::_fetchSnapshot(AuthToken token, Instant now) const {
    const Json user = co_await _getJson(std::string(panel_paths::kUserInfo), token.token);
    const Json subscription = co_await _getJson(std::string(panel_paths::kSubscribe), token.token);
    const Json& userData = memberOf(user, "data");
    const Json& subData = memberOf(subscription, "data");
    requireJsonObject(userData, "User data is invalid.");
    requireJsonObject(subData, "Subscription data is invalid.");

    // A truthy "banned" ends the read before the counters are checked, so a banned account reports
    // disabled even when its counters are not integers.
    if (isTruthy(memberOf(userData, "banned"))) throw AccountDisabled::instance();
    const std::int64_t quota = requireInt(memberOf(subData, "transfer_enable"));
    const std::int64_t uploaded = requireInt(memberOf(subData, "u"));
    const std::int64_t downloaded = requireInt(memberOf(subData, "d"));
    const std::optional<Instant> expiry = epochSecondsToUtc(memberOf(userData, "expired_at"));

    Instant validUntil = now + kSnapshotLifetime;
    // The account expiry shortens validity only when it falls within the next day: an expiry in
    // two hours gives validUntil at that expiry, while one in three days, or one already past,
    // leaves a day.
    if (expiry && now < *expiry && *expiry <= validUntil) validUntil = *expiry;

    const Json& email = memberOf(userData, "email");
    if (!email.is_string() || email.get_ref<const std::string&>().empty()) throw AccountDataUnavailable();

    const Json& plan = memberOf(subData, "plan");
    const Json& subPlanId = memberOf(subData, "plan_id");
    // The subscription's plan_id wins; the user's is read only when the subscription's is null.
    const std::int64_t planId = intOrZero(subPlanId.is_null() ? memberOf(userData, "plan_id") : subPlanId);
    std::string planName;
    // A plan object or a positive plan id requires a non-empty name: plan_id 3 with a null plan
    // throws. With neither, the name stays empty.
    if (plan.is_object() || planId > 0) {
        const Json& name = memberOf(plan, "name");
        if (!plan.is_object() || !name.is_string() || name.get_ref<const std::string&>().empty())
            throw AccountDataUnavailable();
        planName = name.get<std::string>();
    }

    ClientSnapshot snapshot;
    snapshot.account.email = email.get<std::string>();
    snapshot.account.planName = std::move(planName);
    snapshot.account.totalBytes = quota;
    snapshot.account.remainingBytes = remainingBytes(quota, uploaded, downloaded);
    snapshot.account.expiresAt = expiry;
    snapshot.account.quotaKnown = true;
    snapshot.validUntil = validUntil;
    // An inactive account returns without a node-list request, with no nodes.
    if (!snapshot.account.isActiveAt(now)) co_return snapshot;

    const Json& subscribeUrl = memberOf(subData, "subscribe_url");
    std::optional<std::string> address;
    // A non-string subscribe_url leaves the address empty, which matters only on the fallback
    // route.
    if (subscribeUrl.is_string()) address = subscribeUrl.get<std::string>();
    const auto response = co_await fetchNodeList(token, std::move(address));
    // Any status other than 200 fails the snapshot before parsing.
    if (response.statusCode != 200) throw AccountDataUnavailable();
    // Each lease expires with the snapshot; when no line is a node, the parser's error reaches
    // loadSnapshot's handlers.
    snapshot.nodes = _subscriptionParser.parse(response.bodyText(), validUntil).nodes();
    co_return snapshot;
}

QCoro::Task<ApiHttpResponse> XiaoV2bGateway::fetchNodeList(AuthToken token,
                                                           std::optional<std::string> subscriptionUrl) const {
    ApiHttpRequest request;
    request.method = ApiHttpMethod::get;
    request.timeout = _requestTimeout;
    // The application route goes to the panel's own address and carries the token.
    if (token.supportsAppNodes) {
        request.uri = _resolve(panel_paths::kAppNodes);
        request.headers = {{"accept", std::string(kNodeListAccept)}, {"authorization", token.token}};
    } else {
        // The subscription address may name another host: it never gets the token.
        if (!subscriptionUrl || !isAcceptableOutsideAddress(*subscriptionUrl)) throw AccountDataUnavailable();
        request.uri = *subscriptionUrl;
        request.headers = {{"accept", std::string(kNodeListAccept)}};
    }
    // No status is checked here; _fetchSnapshot requires 200.
    auto response = co_await _transport->send(std::move(request));
    co_return response;
}

GatewayFactory makeXiaoV2bGatewayFactory(std::shared_ptr<const HttpTransport> transport, Clock clock,
                                         std::chrono::milliseconds requestTimeout) {
    // The transport and the clock are captured once; each endpoint gets a new gateway that shares
    // that transport.
    return [transport = std::move(transport), clock = std::move(clock),
            requestTimeout](const ApiEndpoint& endpoint) -> std::shared_ptr<ClientGateway> {
        return std::make_shared<XiaoV2bGateway>(endpoint.authRealm, endpoint.baseUrl, transport, clock,
                                                requestTimeout);
    };
}

}  // namespace orvanel
