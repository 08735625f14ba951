// The portal requests of XiaoV2bGateway: invitations, notices, quick login and the client
// update check.
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include "core/api_client/notice_html.h"
#include "core/api_client/panel_envelope.h"
#include "core/api_client/panel_paths.h"
#include "core/api_client/panel_values.h"
#include "core/api_client/subscription_token.h"
#include "core/api_client/xiaov2b_gateway.h"
#include "core/app_core/failures.h"
#include "core/app_core/uri.h"

namespace orvanel {
namespace {

// Upper bound, counted in QString UTF-16 units, on the decoded verify ticket that portalLoginUri
// accepts. A longer ticket is refused as an invalid quick-login ticket.
constexpr qsizetype kMaxTicketLength = 256;

// The byte count is passed explicitly, so a view that is not null-terminated, or that holds
// embedded NULs, is read exactly as given.
QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Uses Qt's default unreserved set (letters, digits, "-", ".", "_", "~"), so "a b&c" becomes
// "a%20b%26c". Form fields and query values therefore cannot split into extra parameters.
QByteArray percentEncoded(const std::string& text) {
    return QUrl::toPercentEncoding(qText(text));
}

// A notice, or nothing when one of its members is missing or malformed.
std::optional<Announcement> noticeOf(const Json& item) {
    // A non-object item yields nothing instead of an error, so fetchAnnouncements drops one bad
    // item without failing the whole list.
    if (!item.is_object()) return std::nullopt;
    const Json& id = memberOf(item, "id");
    const auto idValue = jsonInt64(id);
    const Json& title = memberOf(item, "title");
    const Json& content = memberOf(item, "content");
    // The id must be positive, the title a non-empty string and the content a string. The content
    // may be empty.
    if (!idValue || *idValue <= 0 || !title.is_string() || title.get_ref<const std::string&>().empty() ||
        !content.is_string())
        return std::nullopt;
    // created_at is read as epoch seconds. Zero, a negative value or one that cannot become an
    // instant drops the notice.
    const auto seconds = panelInteger(memberOf(item, "created_at"));
    if (!seconds || *seconds <= 0) return std::nullopt;
    const auto createdAt = instantFromEpochSeconds(*seconds);
    if (!createdAt) return std::nullopt;

    // The same HTML feeds two results: plain text for the body and, separately, the links found in
    // it.
    const auto& html = content.get_ref<const std::string&>();
    Announcement notice;
    notice.id = *idValue;
    notice.title = title.get<std::string>();
    notice.body = htmlToPlainText(html);
    notice.createdAt = *createdAt;
    notice.links = extractNoticeLinks(html);
    return notice;
}

// The text form of a version member: trimmed text, or a number as JSON writes it.
std::optional<std::string> versionText(const Json& value) {
    std::string text;
    if (value.is_string()) {
        // " 1.2.0 " becomes "1.2.0". A string of only whitespace trims to empty and gives nothing.
        text = qText(value.get_ref<const std::string&>()).trimmed().toStdString();
    } else if (value.is_number()) {
        // A number is written by the JSON library, so 3 gives "3". Booleans, objects and arrays
        // leave the text empty and give nothing.
        text = value.dump();
    }
    if (text.empty()) return std::nullopt;
    return text;
}

// The member `preferred`, or `fallback` when that is absent or null.
const Json& preferredMember(const Json& object, const std::string& preferred, std::string_view fallback) {
    const Json& value = memberOf(object, preferred);
    // Only an absent or null member falls back. A present value of the wrong type, such as an
    // empty string, is returned and the fallback is never read.
    return value.is_null() ? memberOf(object, fallback) : value;
}

}  // namespace

QCoro::Task<InviteOverview> XiaoV2bGateway::fetchInviteOverview(AuthToken token) const {
    // The token is checked against the injected clock before any request is sent.
    _requireValidToken(token, _clock());
    const Json envelope = co_await _getJson(std::string(panel_paths::kInviteFetch), token.token);
    const Json& data = memberOf(envelope, "data");
    requireJsonObject(data, "Invite data is invalid.");
    const Json& codes = memberOf(data, "codes");
    const Json& stat = memberOf(data, "stat");
    // At least five stat entries are required because indices 0, 3 and 4 are read below. Fewer
    // gives ApiUnavailable rather than an out-of-range read.
    if (!codes.is_array() || !stat.is_array() || stat.size() < 5) throw ApiUnavailable();

    InviteOverview overview;
    // Entries with no non-empty string "code" are skipped without error.
    for (const auto& item : codes) {
        const Json& code = memberOf(item, "code");
        if (code.is_string() && !code.get_ref<const std::string&>().empty())
            overview.codes.push_back(InviteCode{code.get<std::string>()});
    }
    // Stat entries that are not numbers count as zero.
    overview.invitedUsers = intOrZero(stat[0]);
    overview.commissionRate = intOrZero(stat[3]);
    overview.commissionBalance = intOrZero(stat[4]);
    co_return overview;
}

QCoro::Task<void> XiaoV2bGateway::createInviteCode(AuthToken token) const {
    _requireValidToken(token, _clock());
    const Json envelope = co_await _getJson(std::string(panel_paths::kInviteSave), token.token);
    const Json& data = memberOf(envelope, "data");
    // Only a literal JSON true is success. false, 1 or a missing member all raise ApiUnavailable.
    if (!data.is_boolean() || !data.get<bool>()) throw ApiUnavailable();
}

QCoro::Task<std::vector<Announcement>> XiaoV2bGateway::fetchAnnouncements(AuthToken token) const {
    _requireValidToken(token, _clock());
    const Json envelope = co_await _getJson(std::string(panel_paths::kNoticeFetch), token.token);
    const Json& data = memberOf(envelope, "data");
    // A non-array data member fails the call. Malformed single notices are filtered by noticeOf
    // instead.
    if (!data.is_array()) throw ApiUnavailable();
    std::vector<Announcement> notices;
    for (const auto& item : data) {
        if (auto notice = noticeOf(item)) notices.push_back(std::move(*notice));
    }
    co_return notices;
}

QCoro::Task<Json> XiaoV2bGateway::requestQuickLogin(
    std::string tokenText, std::vector<std::pair<std::string, std::string>> fields) const {
    // Builds an x-www-form-urlencoded body: each name and value is percent-encoded, and the pairs
    // are joined by "&". {{"redirect","plan"}} gives "redirect=plan"; no fields gives an empty
    // body.
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        body += percentEncoded(name).toStdString() + '=' + percentEncoded(value).toStdString();
    }
    ApiHttpRequest request;
    request.method = ApiHttpMethod::post;
    request.uri = _resolve(panel_paths::kQuickLogin);
    // The token text is sent as the authorization value exactly as given; no scheme word is added
    // here.
    request.headers = {{"accept", "application/json"},
                       {"authorization", std::move(tokenText)},
                       {"content-type", "application/x-www-form-urlencoded"}};
    request.body = std::move(body);
    request.timeout = _requestTimeout;
    const auto response = co_await _transport->send(std::move(request));
    // The decoded envelope goes back unchecked. portalLoginUri validates its data member.
    co_return decodeResponse(response, false);
}

QCoro::Task<std::string> XiaoV2bGateway::portalLoginUri(AuthToken token, std::string redirect) const {
    _requireValidToken(token, _clock());
    // Only the two named targets are allowed. Anything else is refused before any request.
    if (redirect != "dashboard" && redirect != "plan") raiseIntegrity(integrity::kPortalRedirectNotAllowed);
    std::vector<std::pair<std::string, std::string>> fields{{"redirect", redirect}};
    const Json envelope = co_await requestQuickLogin(token.token, std::move(fields));

    const Json& data = memberOf(envelope, "data");
    if (!data.is_string()) raiseIntegrity(integrity::kQuickLoginUrlInvalid);
    // Strict parsing marks the URL invalid on bad characters. The isValid check below then rejects
    // it.
    const QUrl quickLogin(qText(data.get_ref<const std::string&>()), QUrl::StrictMode);
    const QString fragment = quickLogin.fragment(QUrl::FullyEncoded);
    const QString prefix = QStringLiteral("/login?");
    // The URL must be https with a host. Its fragment must begin "/login?", and it is read fully
    // encoded so the prefix test sees the raw text.
    if (!quickLogin.isValid() || quickLogin.scheme() != QStringLiteral("https") ||
        quickLogin.host().isEmpty() || !fragment.startsWith(prefix))
        raiseIntegrity(integrity::kQuickLoginUrlInvalid);

    // The text after the prefix is parsed as query pairs. "/login?verify=abc&redirect=plan" yields
    // verify "abc" and redirect "plan".
    const QUrlQuery ticket(fragment.mid(prefix.size()));
    const QString verify = ticket.queryItemValue(QStringLiteral("verify"), QUrl::FullyDecoded);
    // A verify that is missing, empty or too long is refused. So is a redirect that does not echo
    // the requested one.
    if (!ticket.hasQueryItem(QStringLiteral("verify")) || verify.isEmpty() ||
        verify.size() > kMaxTicketLength ||
        ticket.queryItemValue(QStringLiteral("redirect"), QUrl::FullyDecoded) != qText(redirect))
        raiseIntegrity(integrity::kQuickLoginTicketInvalid);

    // The portal page of this endpoint's own host, whatever host the panel named.
    QUrl portal = QUrl::fromEncoded(QByteArray::fromStdString(_baseUri));
    // The route lives in the fragment, so the path is reset to the root. A base whose path is
    // /api/v1 ends with path /.
    portal.setPath(QStringLiteral("/"));
    // verify is re-encoded after decoding, so an "&" or "#" inside it stays part of its value.
    const QString route = QStringLiteral("/login?verify=") +
                          QString::fromLatin1(QUrl::toPercentEncoding(verify)) +
                          QStringLiteral("&redirect=") + QString::fromLatin1(percentEncoded(redirect));
    // Tolerant mode takes the already-encoded route as is. toString(FullyEncoded) then gives the
    // final text.
    portal.setFragment(route, QUrl::TolerantMode);
    co_return portal.toString(QUrl::FullyEncoded).toStdString();
}

QCoro::Task<std::optional<ClientUpdateInfo>> XiaoV2bGateway::fetchClientUpdate(AuthToken token,
                                                                               std::string platform) const {
    _requireValidToken(token, _clock());
    // The subscription data is fetched only for its address. The token inside that address
    // authorizes the version query.
    const Json envelope = co_await _getJson(std::string(panel_paths::kSubscribe), token.token);
    const Json& data = memberOf(envelope, "data");
    requireJsonObject(data, "Subscription data is invalid.");
    const Json& address = memberOf(data, "subscribe_url");
    // A subscribe_url that is missing, not a string or not parseable raises ApiUnavailable.
    if (!address.is_string() || !parseUri(address.get_ref<const std::string&>())) throw ApiUnavailable();
    // The version endpoint is always asked on this gateway's own base URI.
    auto update = co_await fetchClientUpdateFor(address.get<std::string>(), std::move(platform), _baseUri);
    co_return update;
}

QCoro::Task<std::optional<ClientUpdateInfo>> XiaoV2bGateway::fetchClientUpdateFor(
    std::string subscriptionAddress, std::string platform, std::string versionBase) const {
    // A rejected subscription address or version base is an integrity failure. An address with no
    // recoverable token just means no update.
    if (!isAcceptableOutsideAddress(subscriptionAddress))
        raiseIntegrity(integrity::kSubscriptionOriginInvalid);
    const auto subscriptionToken = subscriptionTokenOf(subscriptionAddress);
    if (!subscriptionToken) co_return std::nullopt;
    if (!isAcceptableOutsideAddress(versionBase)) raiseIntegrity(integrity::kPanelUpdateOriginInvalid);

    QUrl versionUrl = QUrl::fromEncoded(QByteArray::fromStdString(versionBase));
    // The path becomes the version endpoint, and the percent-encoded subscription token is the
    // only query parameter.
    versionUrl.setPath(qText(panel_paths::kClientVersion));
    versionUrl.setQuery(QStringLiteral("token=") + QString::fromLatin1(percentEncoded(*subscriptionToken)),
                        QUrl::TolerantMode);
    ApiHttpRequest request;
    request.method = ApiHttpMethod::get;
    request.uri = versionUrl.toString(QUrl::FullyEncoded).toStdString();
    request.headers = {{"accept", "application/json"}};
    request.timeout = _requestTimeout;
    const auto response = co_await _transport->send(std::move(request));
    const Json envelope = decodeResponse(response, false);
    const Json& data = memberOf(envelope, "data");
    requireJsonObject(data, "Client update data is invalid.");

    // The platform is trimmed and lowercased, so " Windows " reads "windows_version" first, then
    // "version". An empty platform reads "_version" first.
    const std::string prefix = qText(platform).trimmed().toLower().toStdString();
    const auto version = versionText(preferredMember(data, prefix + "_version", "version"));
    // With no usable version there is no update info at all, even if a download address exists.
    if (!version) co_return std::nullopt;
    // The download address uses the same fallback. A missing or non-string value leaves the info
    // without a download URL.
    const Json& download = preferredMember(data, prefix + "_download_url", "download_url");
    ClientUpdateInfo info{*version, std::nullopt};
    if (download.is_string()) {
        std::string address = qText(download.get_ref<const std::string&>()).trimmed().toStdString();
        if (!address.empty()) {
            if (address.find("://") == std::string::npos) address = "https://" + address;
            // An address that fails the check is dropped, and the version is still returned.
            if (isAcceptableOutsideAddress(address)) info.downloadUrl = std::move(address);
        }
    }
    co_return info;
}

}  // namespace orvanel
