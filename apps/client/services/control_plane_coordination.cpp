#include "apps/client/services/control_plane_coordination.h"

namespace orvanel {

// The coordinator is held in each frame, so that it outlives the operation.
QCoro::Task<ControlPlaneManifest> CoordinatorControlPlane::resolveManifest(Instant now) {
    auto coordinator = _coordinator;
    auto manifest = co_await coordinator->resolveManifest(now);
    co_return manifest;
}

QCoro::Task<ControlPlaneSession> CoordinatorControlPlane::establishSession(LoginCredentials credentials,
                                                                           Instant now) {
    auto coordinator = _coordinator;
    auto session = co_await coordinator->establishSession(std::move(credentials), now);
    co_return session;
}

}  // namespace orvanel
