#pragma once

#include <chrono>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "apps/client/platform/vpn_platform.h"

namespace orvanel::testing {

// A VpnPlatform whose answers a test scripts per operation: after a delay, success or a
// failure. It records the calls in order ("status", "prepare", "connect tun",
// "connect systemProxy", "disconnect", "repair") and counts the operations that ended,
// including those whose wait was abandoned.
class FakeVpnPlatform final : public VpnPlatform {
public:
    struct Answer {
        std::chrono::milliseconds delay{0};
        std::exception_ptr failure;  // none: success
    };

    // Scripts every later call of the operation ("status", "prepare", "connect", ...).
    void answer(const std::string& operation, Answer answer) { _answers[operation] = std::move(answer); }

    ConnectionStatus currentStatus = ConnectionStatus::disconnected;  // what "status" gives
    std::vector<std::string> calls;
    std::vector<std::string> configurations;  // the texts given to connect
    int finished = 0;

    QCoro::Task<ConnectionStatus> status() override;
    QCoro::Task<void> prepare() override;
    QCoro::Task<void> connect(CaptureMode captureMode, std::string configuration) override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<void> repair() override;
    Subscription statusStream(StatusListener onStatus, StreamErrorListener onError = {}) override;

    // Delivers to every listener of statusStream.
    void emitStatus(ConnectionStatus status);
    void emitError(std::exception_ptr error);
    std::size_t listeners() const { return _listeners.size(); }

private:
    QCoro::Task<void> _run(std::string operation);

    std::map<std::string, Answer> _answers;
    std::map<int, std::pair<StatusListener, StreamErrorListener>> _listeners;
    int _nextListener = 0;
};

}  // namespace orvanel::testing
