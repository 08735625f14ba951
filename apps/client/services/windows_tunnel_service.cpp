/*
 * Implements the tunnel service over a VpnPlatform host. connect builds the Xray document for the
 * capture mode, readies the host for TUN, then waits for the host connect under connectTimeout.
 * disconnect stops the host and then queries the status to confirm it reads disconnected, while
 * repair only stops. Each time-out is caught as WaitTimeout and rethrown as CoreStartFailed or
 * DisconnectFailed, with the time-out as cause; other host errors pass through unchanged. status
 * and statusStream forward to the platform with no limit.
 */
#include "apps/client/services/windows_tunnel_service.h"

#include "core/app_core/async/with_timeout.h"
#include "core/app_core/failures.h"

namespace orvanel {

WindowsTunnelService::WindowsTunnelService(std::shared_ptr<VpnPlatform> platform,
                                           XrayConfigGenerator generator, Clock clock, TunnelTimings timings)
    : _platform(std::move(platform)), _generator(generator), _clock(std::move(clock)), _timings(timings) {}

std::string WindowsTunnelService::tunConfiguration(RoutingMode routingMode, const VlessNodeLease& lease,
                                                   Instant now) const {
    return _generator.generateTunConfig(routingMode, lease, now);
}

QCoro::Task<void> WindowsTunnelService::connect(CaptureMode captureMode, RoutingMode routingMode,
                                                VlessNodeLease lease) {
    // A single clock reading serves the whole document. It is generated before prepare, so an
    // unusable lease fails before the host is touched.
    const Instant now = _clock();
    const std::string configuration = captureMode == CaptureMode::tun
                                          ? tunConfiguration(routingMode, lease, now)
                                          : _generator.generateSystemProxyConfig(routingMode, lease, now);
    if (captureMode == CaptureMode::tun) {
        // No limit: the host may be waiting for the user's elevation approval.
        co_await _platform->prepare();
    }

    FailureCause expired;
    bool timedOut = false;
    try {
        auto connecting =
            withTimeout(_platform->connect(captureMode, configuration), _timings.connectTimeout);
        co_await std::move(connecting);
    } catch (const WaitTimeout&) {
        timedOut = true;
        expired = causeFromException(std::current_exception());
    }
    if (!timedOut) co_return;

    // Best effort: while the host still works on the connect, it refuses this repair, and
    // the controller takes down a connection that comes up later.
    try {
        auto cleanup = withTimeout(_platform->repair(), _timings.stopTimeout);
        co_await std::move(cleanup);
    } catch (...) {
    }
    throw CoreStartFailed(std::move(expired));
}

QCoro::Task<void> WindowsTunnelService::disconnect() {
    FailureCause expired;
    bool timedOut = false;
    try {
        auto stopping = withTimeout(_platform->disconnect(), _timings.stopTimeout);
        co_await std::move(stopping);
    } catch (const WaitTimeout&) {
        timedOut = true;
        expired = causeFromException(std::current_exception());
    }
    // After a stop that timed out, the confirming status query is skipped.
    if (timedOut) throw DisconnectFailed(std::move(expired));

    ConnectionStatus confirmed = ConnectionStatus::error;
    try {
        auto query = withTimeout(_platform->status(), _timings.statusConfirmTimeout);
        auto answer = co_await std::move(query);
        confirmed = answer;
    } catch (const WaitTimeout&) {
        timedOut = true;
        expired = causeFromException(std::current_exception());
    }
    if (timedOut) throw DisconnectFailed(std::move(expired));
    // Any answer other than disconnected, such as connected or error, fails without a cause.
    if (confirmed != ConnectionStatus::disconnected) throw DisconnectFailed();
}

QCoro::Task<void> WindowsTunnelService::repair() {
    FailureCause expired;
    bool timedOut = false;
    try {
        // The same flag-and-rethrow pattern as disconnect, but a completed stop is not checked
        // against the status.
        auto stopping = withTimeout(_platform->repair(), _timings.stopTimeout);
        co_await std::move(stopping);
    } catch (const WaitTimeout&) {
        timedOut = true;
        expired = causeFromException(std::current_exception());
    }
    if (timedOut) throw DisconnectFailed(std::move(expired));
}

QCoro::Task<ConnectionStatus> WindowsTunnelService::status() {
    auto answer = co_await _platform->status();
    co_return answer;
}

Subscription WindowsTunnelService::statusStream(StatusListener onStatus, StreamErrorListener onError) {
    return _platform->statusStream(std::move(onStatus), std::move(onError));
}

}  // namespace orvanel
