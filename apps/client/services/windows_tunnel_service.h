#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "apps/client/services/tunnel_service.h"
#include "core/app_core/async/clock.h"
#include "core/config_generator/xray_config_generator.h"

namespace orvanel {

// Every time limit the application sets on a host operation. Tests scale them down.
struct TunnelTimings {
    std::chrono::milliseconds connectTimeout{25'000};
    // "disconnect", "repair", and the clean-up after a connect time-out.
    std::chrono::milliseconds stopTimeout{10'000};
    // The status query that confirms a disconnect.
    std::chrono::milliseconds statusConfirmTimeout{2'000};
};

// A time limit abandons only the wait: the host call stays outstanding and its late answer
// is dropped. Holds no state between calls.
class WindowsTunnelService final : public TunnelService {
public:
    WindowsTunnelService(std::shared_ptr<VpnPlatform> platform, XrayConfigGenerator generator,
                         Clock clock = systemClock(), TunnelTimings timings = {});

    QCoro::Task<void> connect(CaptureMode captureMode, RoutingMode routingMode,
                              VlessNodeLease lease) override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<void> repair() override;
    QCoro::Task<ConnectionStatus> status() override;
    Subscription statusStream(StatusListener onStatus, StreamErrorListener onError = {}) override;

    // The TUN document completed with the adapter settings, as compact text. Raises
    // NodeConfigurationInvalid for a lease that is not usable at `now`.
    std::string tunConfiguration(RoutingMode routingMode, const VlessNodeLease& lease, Instant now) const;

    const TunnelTimings& timings() const noexcept { return _timings; }

private:
    std::shared_ptr<VpnPlatform> _platform;
    XrayConfigGenerator _generator;
    Clock _clock;
    TunnelTimings _timings;
};

}  // namespace orvanel
