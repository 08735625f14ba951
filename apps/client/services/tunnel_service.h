#pragma once

#include <QCoro/QCoroTask>

#include "apps/client/platform/vpn_platform.h"
#include "core/app_core/instant.h"
#include "core/app_core/model.h"

namespace orvanel {

// The application's one road to a running connection: builds the Xray document, readies
// the TUN service when needed, and puts a time limit on every host operation.
class TunnelService {
public:
    virtual ~TunnelService() = default;

    // Returns once the host reports the connection up.
    virtual QCoro::Task<void> connect(CaptureMode captureMode, RoutingMode routingMode,
                                      VlessNodeLease lease) = 0;
    // Returns once the host has stopped and the status reads disconnected.
    virtual QCoro::Task<void> disconnect() = 0;
    // Takes everything down unconditionally; no status check afterwards.
    virtual QCoro::Task<void> repair() = 0;
    virtual QCoro::Task<ConnectionStatus> status() = 0;
    virtual Subscription statusStream(StatusListener onStatus, StreamErrorListener onError = {}) = 0;
};

}  // namespace orvanel
