#pragma once

#include <QCoro/QCoroTask>
#include <memory>

#include "core/app_core/instant.h"
#include "core/app_core/model.h"
#include "core/bootstrap/control_plane_coordinator.h"
#include "core/bootstrap/ready_session.h"

namespace orvanel {

// What the session and registration services ask of the control plane: the coordinator in
// the product, fakes in tests.
class ControlPlaneCoordination {
public:
    virtual ~ControlPlaneCoordination() = default;
    virtual QCoro::Task<ControlPlaneManifest> resolveManifest(Instant now) = 0;
    virtual QCoro::Task<ControlPlaneSession> establishSession(LoginCredentials credentials, Instant now) = 0;
};

// Forwards to the product's ControlPlaneCoordinator.
class CoordinatorControlPlane final : public ControlPlaneCoordination {
public:
    explicit CoordinatorControlPlane(std::shared_ptr<ControlPlaneCoordinator> coordinator)
        : _coordinator(std::move(coordinator)) {}

    QCoro::Task<ControlPlaneManifest> resolveManifest(Instant now) override;
    QCoro::Task<ControlPlaneSession> establishSession(LoginCredentials credentials, Instant now) override;

private:
    std::shared_ptr<ControlPlaneCoordinator> _coordinator;
};

}  // namespace orvanel
