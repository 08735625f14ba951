// Signing in and out.
#include <QString>

#include "apps/client/application/account_rules.h"
#include "apps/client/application/session_controller.h"
#include "core/app_core/async/spawn.h"
#include "core/app_core/failures.h"

namespace orvanel {
namespace {

bool isConnectionFault(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ProxyPortInUse&) {
        return true;
    } catch (const SystemProxyFailed&) {
        return true;
    } catch (const DisconnectFailed&) {
        return true;
    } catch (const CoreStartFailed&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

QCoro::Task<void> SessionController::login(std::string email, std::string password) {
    auto self = shared_from_this();
    if (!_busy) _bootstrapUpdatePrompt = false;
    const QString address =
        QString::fromUtf8(email.data(), static_cast<qsizetype>(email.size())).trimmed().toLower();
    if (!isValidEmailShape(address) || password.empty()) {
        _errorCode = "invalid_credentials";
        _notify();
        co_return;
    }
    Body body = [this, normalised = address.toStdString(), password] {
        return _signInBody(normalised, password);
    };
    auto guarded = _runExclusive(std::move(body), false);
    co_await std::move(guarded);
    if (_snapshot && !_disposed) {
        spawn(checkForUpdate());
        spawn(refreshPortalData());
    }
}

QCoro::Task<void> SessionController::_signInBody(std::string email, std::string password) {
    auto self = shared_from_this();
    std::optional<ClientSnapshot> snapshot;
    std::exception_ptr failure;
    try {
        auto signingIn = _sessionService->login(email, password);
        auto signedIn = co_await std::move(signingIn);
        snapshot = std::move(signedIn);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Every endpoint was out of reach: this client may be too old to find the service,
        // so the sign-in screen may offer the last known download.
        if (_clientPlatform == "windows" && isBootstrapUnreachable(failure)) {
            _bootstrapUpdatePrompt = true;
            auto reloading = _reloadUpdateCache();
            co_await std::move(reloading);
        }
        std::rethrow_exception(failure);
    }
    if (!snapshot->isUsableAt(_clock())) throw SubscriptionUnavailable();
    _adoptSnapshot(std::move(*snapshot));
    auto remembering = _rememberLogin(RememberedLogin{email, password});
    co_await std::move(remembering);
}

QCoro::Task<void> SessionController::_rememberLogin(RememberedLogin login) {
    auto self = shared_from_this();
    _rememberedLogin = login;
    if (!_loginCredentialStore) co_return;
    try {
        auto writing = _loginCredentialStore->write(std::move(login));
        co_await std::move(writing);
    } catch (...) {
        // Only the next start's prefill is lost.
    }
}

QCoro::Task<void> SessionController::logout() {
    auto self = shared_from_this();
    if (_busy) co_return;
    _wantsConnection = false;
    _reconnectSuspended = false;
    _restartAfterNetworkLoss = false;
    _cancelReconcile();
    // A sign-out ends the connection's session: a reconcile still under way must not apply
    // its late result over the sign-out's own outcome (it would clear a failed stop's repair).
    ++_connectionGeneration;
    _loggingOut = true;
    _notify();
    Body body = [this] { return _signOutBody(); };
    auto guarded = _runExclusive(std::move(body), false);
    co_await std::move(guarded);
    _loggingOut = false;
    _notify();
}

QCoro::Task<void> SessionController::_signOutBody() {
    auto self = shared_from_this();
    // A reconcile or a repair may be bringing the tunnel up: the host refuses a stop while
    // its connect runs, and through a TUN prepare (or before the host's "connecting" arrives)
    // the status still reads disconnected, so a session ended now would leave the tunnel to
    // come up for nobody. Wait for it (none starts while the guard is held), then stop
    // whatever it left. What the status says afterwards is not trusted: the host's events
    // may trail its answers, and the status listener reads "disconnected" as soon as it starts
    // taking an unwanted tunnel down, before that repair has ended.
    const bool reconcileRan = _reconcileRuns > 0;
    auto settled = _waitUntilNoReconcileRun();
    co_await std::move(settled);
    // The session ends only once the tunnel is down. When it cannot be brought down the user
    // stays signed in with the fault shown and the repair offered, rather than landing on the
    // sign-in screen with a tunnel that may still carry traffic.
    if (reconcileRan || _status != ConnectionStatus::disconnected) {
        std::exception_ptr failure;
        try {
            auto stopping = _tunnelService->disconnect();
            co_await std::move(stopping);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            auto repairing = _repairWithin(_timings.stopTimeout);
            const bool repaired = co_await std::move(repairing);
            if (!repaired) {
                if (isConnectionFault(failure)) std::rethrow_exception(failure);
                throw DisconnectFailed(causeFromException(failure));
            }
        }
        _status = ConnectionStatus::disconnected;
    }
    auto signingOut = _sessionService->logout();
    co_await std::move(signingOut);
    _clearSession();
}

void SessionController::_clearSession() {
    _resetSessionState();
    _snapshot.reset();
    _sessionKind.reset();
    _selectedNodeId.reset();
    _pendingNodeId.reset();
    _latencies.clear();
    _renewalPending = false;
    _routingMode = RoutingMode::rule;
    _captureMode = CaptureMode::systemProxy;
    _reconciling = false;
    _stopping = false;
    _repairRequired = false;
    _reconnectSuspended = false;
}

void SessionController::clearError() {
    if (!_errorCode) return;
    _errorCode.reset();
    _bootstrapUpdatePrompt = false;
    _notify();
}

}  // namespace orvanel
