#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <string>

#include "apps/client/application/session_controller.h"

namespace orvanel::testing {

// Reaches the controller's private building blocks from tests.
class SessionControllerTestAccess {
public:
    // Stores a signed-in snapshot as a sign-in does (after the test signed the session
    // service in), then notifies.
    static void adoptSnapshot(SessionController& controller, ClientSnapshot snapshot) {
        controller._adoptSnapshot(std::move(snapshot));
        controller._notify();
    }

    static QCoro::Task<void> runGuarded(SessionController& controller,
                                        std::function<QCoro::Task<void>()> body, bool preserveSession) {
        return controller._runExclusive(std::move(body), preserveSession);
    }

    static QCoro::Task<void> runOperation(SessionController& controller, std::string operation,
                                          std::function<QCoro::Task<void>()> body) {
        return controller._runOperation(std::move(operation), std::move(body));
    }

    static void resetSession(SessionController& controller) { controller._resetSessionState(); }

    // A probe run that began in the current session, and its end.
    static void beginProbeRun(SessionController& controller) {
        controller._probeSessionGeneration = controller._sessionGeneration;
        ++controller._activeProbeRuns;
    }
    static void endProbeRun(SessionController& controller) { --controller._activeProbeRuns; }

    // The delay the pending reconcile was scheduled with.
    static std::chrono::milliseconds reconcileDelay(const SessionController& controller) {
        return controller._reconnectTimer.intervalAsDuration();
    }

    static void setLatency(SessionController& controller, std::string nodeId,
                           std::optional<ProbeDuration> latency) {
        controller._latencies[std::move(nodeId)] = latency;
    }
    static void setErrorCode(SessionController& controller, std::string code) {
        controller._errorCode = std::move(code);
    }
    static void setStatus(SessionController& controller, ConnectionStatus status) {
        controller._status = status;
    }
    static void setBusy(SessionController& controller, bool busy) { controller._busy = busy; }
    static void setProbing(SessionController& controller, std::set<std::string> nodeIds) {
        controller._probingNodeIds = std::move(nodeIds);
    }
    static void setWantsConnection(SessionController& controller, bool wanted) {
        controller._wantsConnection = wanted;
    }
};

}  // namespace orvanel::testing
