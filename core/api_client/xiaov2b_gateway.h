#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/api_client/vless_subscription_parser.h"
#include "core/app_core/async/clock.h"
#include "core/platform_contracts/client_gateway.h"

namespace orvanel {

// The product's time-out of every panel request.
inline constexpr std::chrono::milliseconds kPanelRequestTimeout{8000};

// The client of one XiaoV2b panel endpoint: the common request handling, the probe, the
// sign-in and the account snapshot (xiaov2b_gateway.cpp), and the portal requests
// (xiaov2b_portal.cpp). It holds nothing beyond its construction values.
class XiaoV2bGateway final : public ClientGateway {
public:
    // Raises IntegrityFailure "XiaoV2b base URI must use HTTPS." unless `baseUri` is https
    // with a host and without user-info.
    XiaoV2bGateway(std::string authRealm, std::string baseUri, std::shared_ptr<const HttpTransport> transport,
                   Clock clock, std::chrono::milliseconds requestTimeout = kPanelRequestTimeout);

    const std::string& authRealm() const noexcept { return _authRealm; }
    const std::string& baseUri() const noexcept { return _baseUri; }

    QCoro::Task<void> probeGuestConfig() const override;
    QCoro::Task<AuthToken> login(LoginCredentials credentials) const override;
    QCoro::Task<ClientSnapshot> loadSnapshot(AuthToken token) const override;
    QCoro::Task<ApiHttpResponse> fetchNodeList(AuthToken token,
                                               std::optional<std::string> subscriptionUrl) const override;

    QCoro::Task<InviteOverview> fetchInviteOverview(AuthToken token) const override;
    QCoro::Task<void> createInviteCode(AuthToken token) const override;
    QCoro::Task<std::vector<Announcement>> fetchAnnouncements(AuthToken token) const override;
    QCoro::Task<std::string> portalLoginUri(AuthToken token, std::string redirect) const override;
    QCoro::Task<std::optional<ClientUpdateInfo>> fetchClientUpdate(AuthToken token,
                                                                   std::string platform) const override;

    // The panel's envelope for a quick-login request; the caller has checked the token.
    QCoro::Task<Json> requestQuickLogin(std::string tokenText,
                                        std::vector<std::pair<std::string, std::string>> fields) const;
    // Nothing when the subscription address carries no token; then no request is made.
    QCoro::Task<std::optional<ClientUpdateInfo>> fetchClientUpdateFor(std::string subscriptionAddress,
                                                                      std::string platform,
                                                                      std::string versionBase) const;

private:
    std::string _resolve(std::string_view path) const;
    // GET with "accept" and, given a token, "authorization"; then the envelope.
    QCoro::Task<Json> _getJson(std::string path, std::optional<std::string> token) const;
    QCoro::Task<ApiHttpResponse> _postJson(std::string path, std::string body) const;
    // AuthenticationFailed unless the token is of this realm and valid now.
    void _requireValidToken(const AuthToken& token, Instant now) const;
    QCoro::Task<ClientSnapshot> _fetchSnapshot(AuthToken token, Instant now) const;

    std::string _authRealm;
    std::string _baseUri;
    std::shared_ptr<const HttpTransport> _transport;
    VlessSubscriptionParser _subscriptionParser;
    Clock _clock;
    std::chrono::milliseconds _requestTimeout;
};

// The composition root's gateway factory: a new gateway for each endpoint's realm and base
// address, sharing the transport.
GatewayFactory makeXiaoV2bGatewayFactory(std::shared_ptr<const HttpTransport> transport, Clock clock,
                                         std::chrono::milliseconds requestTimeout = kPanelRequestTimeout);

}  // namespace orvanel
