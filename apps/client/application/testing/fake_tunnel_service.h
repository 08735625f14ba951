#pragma once

#include <QObject>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/client/services/tunnel_service.h"
#include "core/app_core/async/completion.h"

namespace orvanel::testing {

// A tunnel service whose every call waits until the test opens it with an outcome, in the
// host's order and on later turns of the event loop, as the channel dispatcher delivers:
//  - events and answers travel in one first-in, first-out queue, each on a later turn;
//  - "connect" sends "connecting" when it starts; opened, it sends "connected" (or "error"
//    for a failure) before its answer;
//  - "disconnect" and "repair" send "disconnecting" when they start; opened, they send
//    "disconnected" (or "error") before their answer;
//  - a "connect", "disconnect" or "repair" that arrives while one of the three still runs is
//    refused without events, as the real service reports the host's "operation_in_progress":
//    CoreStartFailed for a connect, DisconnectFailed otherwise;
//  - "status" sends no event and answers `hostStatus` unless the opener gives a value;
//  - with `tunPrepares`, a TUN "connect" first waits at "prepare", as the real service readies
//    its privileged side: the host is not busy and sends no event until the test opens it (a
//    failure ends the connect there).
// An operation can also be set to answer by itself. Destroying the fake drops what is still
// queued; calls then waiting never finish.
class FakeTunnelService final : public TunnelService {
public:
    struct Call {
        std::string operation;  // "connect", "disconnect", "repair", "status"
        std::optional<CaptureMode> captureMode;
        std::optional<RoutingMode> routingMode;
        std::string leaseId;
    };

    struct Outcome {
        std::exception_ptr failure;              // none: success
        std::optional<ConnectionStatus> status;  // "status": the answer (none: hostStatus)

        static Outcome success() { return {}; }
        static Outcome answer(ConnectionStatus status) { return {{}, status}; }
        template <class Failure>
        static Outcome fail(Failure failure) {
            return {std::make_exception_ptr(std::move(failure)), std::nullopt};
        }
    };

    FakeTunnelService();
    ~FakeTunnelService() override;

    QCoro::Task<void> connect(CaptureMode captureMode, RoutingMode routingMode,
                              VlessNodeLease lease) override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<void> repair() override;
    QCoro::Task<ConnectionStatus> status() override;
    Subscription statusStream(StatusListener onStatus, StreamErrorListener onError = {}) override;

    // Every call that reached the fake, refused ones included.
    const std::vector<Call>& calls() const;
    // The operation names of calls(), in order.
    std::vector<std::string> operations() const;
    std::size_t count(const std::string& operation) const;
    void clearCalls();

    // Calls of the operation waiting for the test.
    std::size_t waiting(const std::string& operation) const;
    std::size_t waitingTotal() const;
    // Opens the oldest waiting call of the operation. Returns false when none waits.
    bool open(const std::string& operation, Outcome outcome = Outcome::success());
    // Opens the oldest waiting call of any operation.
    bool openOldest(Outcome outcome = Outcome::success());
    // From now on, calls of the operation answer with this outcome without waiting
    // (nothing: they wait again).
    void answerByItself(const std::string& operation, std::optional<Outcome> outcome);

    // What "status" answers by default; events update it.
    ConnectionStatus hostStatus = ConnectionStatus::disconnected;
    // A TUN connect waits at "prepare" before it reaches the host.
    bool tunPrepares = false;
    // Whether a connect, disconnect or repair is under way.
    bool hostBusy() const;

    // Queues an event or a stream error for every listener.
    void emitStatus(ConnectionStatus status);
    void emitError(std::exception_ptr error);
    std::size_t listeners() const;
    // Messages queued and not yet delivered.
    std::size_t queued() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

}  // namespace orvanel::testing
