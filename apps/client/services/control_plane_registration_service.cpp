/*
 * Opens the registration, plan, website and support pages in an outside browser. It builds portal
 * addresses from the first control-plane endpoint that answers a probe. _resolveEndpoint tries the
 * current endpoint first, then the manifest's endpoints in priority order. _portalAddress rebuilds
 * the address from the endpoint's scheme, host, port and query, adding the page, if any, as a
 * fragment. A launch that reports false, or finding no reachable endpoint, raises ApiUnavailable.
 */
#include "apps/client/services/control_plane_registration_service.h"

#include <QByteArray>
#include <algorithm>
#include <string_view>
#include <vector>

#include "core/app_core/failures.h"
#include "core/app_core/uri.h"
#include "core/brand_config/brand_config.h"

namespace orvanel {
namespace {

constexpr std::size_t kMaxInviteCodeLength = 64;

bool isValidInviteCode(std::string_view code) {
    // Accepts 1 to 64 ASCII letters, digits, '_' or '-'. For example, "ab-9" passes, while an
    // empty code, a 65-character code or "a b" fails.
    if (code.empty() || code.size() > kMaxInviteCodeLength) return false;
    return std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

std::string percentEncoded(const std::string& text) {
    // Qt's percent encoding leaves only letters, digits and '-', '.', '_', '~' unchanged, so an
    // '&' or '=' inside a value cannot split the query.
    return QByteArray::fromStdString(text).toPercentEncoding().toStdString();
}

// True when the endpoint answers the guest configuration request; other errors than
// failures of the client pass on.
QCoro::Task<bool> answers(std::shared_ptr<ClientGateway> gateway) {
    try {
        co_await gateway->probeGuestConfig();
    } catch (const AppFailure&) {
        co_return false;
    }
    co_return true;
}

}  // namespace

ControlPlaneRegistrationService::ControlPlaneRegistrationService(
    std::shared_ptr<ControlPlaneCoordination> coordinator, GatewayFactory gatewayFactory,
    std::string supportChatWebsiteId, Platform platform, Clock clock)
    : _coordinator(std::move(coordinator)),
      _gatewayFactory(std::move(gatewayFactory)),
      _supportChatWebsiteId(std::move(supportChatWebsiteId)),
      _platform(std::move(platform)),
      _clock(std::move(clock)) {}

QCoro::Task<void> ControlPlaneRegistrationService::openRegistration() {
    return _openPortal("/register");
}

QCoro::Task<void> ControlPlaneRegistrationService::openPlans() {
    return _openPortal("/plan");
}

QCoro::Task<void> ControlPlaneRegistrationService::openWebsite() {
    return _openPortal(std::nullopt);
}

QCoro::Task<void> ControlPlaneRegistrationService::openSupport() {
    const auto link = supportChatLink(_supportChatWebsiteId, _platform.languageCode());
    // The platform's own window is tried first; the link goes to the outside launcher only if the
    // window declines it.
    const bool inWindow = co_await _platform.openSupportWindow(link);
    if (inWindow) co_return;
    const bool inBrowser = co_await launchExternally(link);
    if (!inBrowser) throw ApiUnavailable();
}

QCoro::Task<void> ControlPlaneRegistrationService::openExternal(std::string uri) {
    // The address is checked before launch, so a rejected one raises an integrity failure and
    // nothing opens.
    if (!isAcceptableOutsideAddress(uri)) raiseIntegrity(integrity::kExternalPortalUriInvalid);
    const bool opened = co_await launchExternally(std::move(uri));
    if (!opened) throw ApiUnavailable();
}

QCoro::Task<std::string> ControlPlaneRegistrationService::inviteRegistrationUri(std::string code) {
    if (!isValidInviteCode(code)) raiseIntegrity(integrity::kInviteCodeInvalid);
    const auto endpoint = co_await _resolveEndpoint();
    // The code has already passed the check, so it goes into the fragment without encoding.
    co_return _portalAddress(endpoint, "/register?code=" + code);
}

QCoro::Task<bool> ControlPlaneRegistrationService::launchExternally(std::string uri) {
    const auto launcher = _platform.launchExternally;
    const bool opened = co_await launcher(std::move(uri));
    co_return opened;
}

std::string ControlPlaneRegistrationService::supportChatLink(const std::string& websiteId,
                                                             const std::string& languageCode) {
    return std::string(kSupportChatEmbedPage) + "?website_id=" + percentEncoded(websiteId) +
           "&locale=" + percentEncoded(languageCode);
}

QCoro::Task<ApiEndpoint> ControlPlaneRegistrationService::_resolveEndpoint() {
    std::optional<ApiEndpoint> current;
    // When there is no currentEndpoint callback, or it gives nothing, the manifest is consulted at
    // once.
    if (_platform.currentEndpoint) current = _platform.currentEndpoint();
    if (current) {
        auto gateway = _gatewayFactory(*current);
        const bool reachable = co_await answers(std::move(gateway));
        if (reachable) co_return *current;
    }
    const auto now = _clock();
    auto resolved = co_await _coordinator->resolveManifest(now);
    auto endpoints = resolved.manifest.endpoints;
    // Lower priority values come first and the sort is stable: priorities 2, 1, 1 for a, b, c give
    // the order b, c, a.
    std::stable_sort(endpoints.begin(), endpoints.end(),
                     [](const ApiEndpoint& a, const ApiEndpoint& b) { return a.priority < b.priority; });
    for (const auto& endpoint : endpoints) {
        // The current endpoint has just failed its probe.
        if (current && endpoint.id == current->id) continue;
        auto gateway = _gatewayFactory(endpoint);
        const bool reachable = co_await answers(std::move(gateway));
        if (reachable) co_return endpoint;
    }
    // Also reached when the manifest lists no endpoints, or only the current one.
    throw ApiUnavailable();
}

QCoro::Task<void> ControlPlaneRegistrationService::_openPortal(std::optional<std::string> fragment) {
    const auto endpoint = co_await _resolveEndpoint();
    auto address = _portalAddress(endpoint, fragment);
    const bool opened = co_await launchExternally(std::move(address));
    if (!opened) throw ApiUnavailable();
}

std::string ControlPlaneRegistrationService::_portalAddress(const ApiEndpoint& endpoint,
                                                            const std::optional<std::string>& fragment) {
    const auto base = parseUri(endpoint.baseUrl);
    // Endpoints come from a verified manifest, which accepts only such addresses.
    if (!base || !isAcceptableOutsideAddress(*base)) raiseIntegrity(integrity::kEndpointInvalid);
    std::string address = base->scheme + "://";
    // A host containing ':', as an IPv6 literal does, is put in brackets so the port separator
    // stays unambiguous.
    address += base->host.find(':') == std::string::npos ? base->host : "[" + base->host + "]";
    if (base->port) address += ":" + std::to_string(*base->port);
    address += "/";
    if (base->query) address += "?" + *base->query;
    // The page path goes after '#', so with no query, "/plan" yields an address ending in
    // "/#/plan".
    if (fragment) address += "#" + *fragment;
    return address;
}

}  // namespace orvanel
