#pragma once

#include <QCoro/QCoroTask>
#include <cstddef>
#include <functional>

#include "core/app_core/instant.h"
#include "core/app_core/model.h"
#include "core/bootstrap/bootstrap_manifest.h"
#include "core/bootstrap/ready_session.h"
#include "core/platform_contracts/client_gateway.h"

namespace orvanel {

// Walks a manifest's endpoints until one completes probe, sign-in, snapshot and node
// readiness.
class EndpointFailoverCoordinator {
public:
    explicit EndpointFailoverCoordinator(GatewayFactory gatewayFactory, std::size_t maxEndpoints = 5);

    // Endpoints by ascending priority (ties keep manifest order), at most `maxEndpoints`.
    // Endpoints of one authentication realm share one sign-in for this call. A wrong
    // password, too many attempts or a disabled account end the call at once. When no
    // endpoint is ready: AccountDataUnavailable if any endpoint's account data was
    // unusable, else FailoverExhausted with every endpoint's failure code.
    QCoro::Task<ReadySession> login(LoginCredentials credentials, BootstrapManifest manifest,
                                    Instant now) const;

private:
    GatewayFactory _gatewayFactory;
    std::size_t _maxEndpoints;
};

}  // namespace orvanel
