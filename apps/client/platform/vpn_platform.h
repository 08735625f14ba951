#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <string>

#include "apps/client/platform/subscription.h"
#include "core/app_core/model.h"

namespace orvanel {

using StatusListener = std::function<void(ConnectionStatus status)>;
// Receives a stream error; the stream goes on.
using StreamErrorListener = std::function<void(std::exception_ptr error)>;

// The host's connection control, seen from the application. Failures are AppFailure kinds;
// there are no time limits here (the tunnel service sets them).
class VpnPlatform {
public:
    virtual ~VpnPlatform() = default;

    virtual QCoro::Task<ConnectionStatus> status() = 0;
    // Readies the TUN service; may take long (an elevation prompt on the host).
    virtual QCoro::Task<void> prepare() = 0;
    // `configuration` is the Xray document as compact JSON text.
    virtual QCoro::Task<void> connect(CaptureMode captureMode, std::string configuration) = 0;
    virtual QCoro::Task<void> disconnect() = 0;
    virtual QCoro::Task<void> repair() = 0;

    // Every status change the host reports, from the current status on.
    virtual Subscription statusStream(StatusListener onStatus, StreamErrorListener onError = {}) = 0;
};

}  // namespace orvanel
