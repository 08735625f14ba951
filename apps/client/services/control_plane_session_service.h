#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/client/services/control_plane_coordination.h"
#include "apps/client/services/node_probe.h"
#include "core/app_core/async/clock.h"
#include "core/app_core/async/shared_task.h"
#include "core/app_core/model.h"
#include "core/bootstrap/ready_session.h"
#include "core/platform_contracts/client_gateway.h"

namespace orvanel {

// Owns the signed-in session (endpoint, token, snapshot) and serves every request that
// needs its token. Sets no time limits: the session controller wraps each call in its own.
// Runs on the event loop; it outlives every operation it starts.
//
// An operation that needs the session raises AuthenticationFailed at once, without a
// request, when there is none. An operation that outlives its session (a sign-in or
// sign-out while it ran) raises AuthenticationFailed instead of storing or creating
// anything for the wrong session; "the same session" means the same token text.
class ControlPlaneSessionService {
public:
    ControlPlaneSessionService(std::shared_ptr<ControlPlaneCoordination> coordinator,
                               GatewayFactory gatewayFactory, std::shared_ptr<const NodeProbe> nodeProbe,
                               std::string clientPlatform = "windows", Clock clock = systemClock());

    // The warm-up: resolves the manifest once, ignoring every failure. Later calls give the
    // same operation.
    SharedTask<void> start();

    // Waits for the warm-up, then signs in through the coordinator and keeps the session.
    // A failure passes unchanged and keeps the earlier session.
    QCoro::Task<ClientSnapshot> login(std::string email, std::string password);
    // Forgets the session; nothing is sent.
    QCoro::Task<void> logout();
    // Reloads the snapshot of the current session; SubscriptionUnavailable when it is not
    // usable now.
    QCoro::Task<ClientSnapshot> refresh();

    QCoro::Task<std::optional<ClientUpdateInfo>> checkForUpdate();
    QCoro::Task<std::vector<Announcement>> fetchAnnouncements();
    // redirect: "dashboard" or "plan".
    QCoro::Task<std::string> quickLoginUrl(std::string redirect);
    QCoro::Task<InviteOverview> fetchInviteOverview();
    // The overview with at least one code, creating one when the account has none. Calls
    // for one token while an operation for it runs share that operation; ApiUnavailable
    // when the overview is still empty after the creation.
    QCoro::Task<InviteOverview> ensureInviteCode();

    QCoro::Task<std::optional<ProbeDuration>> probe(VlessNodeLease lease);

    const std::optional<ControlPlaneSession>& session() const { return _session; }
    // The current session's endpoint: what the registration service tries first.
    std::optional<ApiEndpoint> currentEndpoint() const;

private:
    struct _PortalSession {
        std::shared_ptr<ClientGateway> gateway;
        AuthToken token;
    };
    struct _InviteMemo {
        std::string token;
        std::uint64_t id = 0;
        SharedTask<InviteOverview> operation;
    };

    _PortalSession _portalSession() const;
    bool _holdsToken(const AuthToken& token) const;
    QCoro::Task<InviteOverview> _createInviteCode(_PortalSession portal, std::uint64_t id);
    QCoro::Task<InviteOverview> _findOrCreateInviteCode(_PortalSession portal);

    std::shared_ptr<ControlPlaneCoordination> _coordinator;
    GatewayFactory _gatewayFactory;
    std::shared_ptr<const NodeProbe> _nodeProbe;
    std::string _clientPlatform;
    Clock _clock;
    std::optional<ControlPlaneSession> _session;
    std::optional<SharedTask<void>> _warmUp;
    std::optional<_InviteMemo> _inviteMemo;
    std::uint64_t _nextInviteId = 1;
};

}  // namespace orvanel
