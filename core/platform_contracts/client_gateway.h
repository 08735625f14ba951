#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_core/json.h"
#include "core/app_core/model.h"
#include "core/platform_contracts/http_transport.h"

namespace orvanel {

// The client of one panel endpoint's API: sign-in, the account snapshot and the portal
// requests. Every operation that takes a token first checks its realm and expiry.
class ClientGateway {
public:
    virtual ~ClientGateway() = default;

    // Sign-in and snapshot.
    virtual QCoro::Task<void> probeGuestConfig() const = 0;
    virtual QCoro::Task<AuthToken> login(LoginCredentials credentials) const = 0;
    virtual QCoro::Task<ClientSnapshot> loadSnapshot(AuthToken token) const = 0;
    // The raw node list: the panel's node endpoint when the token supportsAppNodes, else the
    // subscription address (fetched without the token). The caller judges the status.
    virtual QCoro::Task<ApiHttpResponse> fetchNodeList(AuthToken token,
                                                       std::optional<std::string> subscriptionUrl) const = 0;

    // Portal requests.
    virtual QCoro::Task<InviteOverview> fetchInviteOverview(AuthToken token) const = 0;
    virtual QCoro::Task<void> createInviteCode(AuthToken token) const = 0;
    virtual QCoro::Task<std::vector<Announcement>> fetchAnnouncements(AuthToken token) const = 0;
    // redirect: "dashboard" or "plan".
    virtual QCoro::Task<std::string> portalLoginUri(AuthToken token, std::string redirect) const = 0;
    virtual QCoro::Task<std::optional<ClientUpdateInfo>> fetchClientUpdate(AuthToken token,
                                                                           std::string platform) const = 0;
};

// Makes the gateway of one endpoint (the composition root's gateway factory).
using GatewayFactory = std::function<std::shared_ptr<ClientGateway>(const ApiEndpoint&)>;

}  // namespace orvanel
