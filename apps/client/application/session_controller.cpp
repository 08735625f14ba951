/*
 * Coordinates the signed-in session's snapshot, node choice, routing and capture modes, and the
 * tunnel connection. User actions come in through public coroutines that wrap their work in
 * _runOperation, which handles timing and diagnostics, and often in _runExclusive, which handles
 * the busy guard and turns failures into errorCode. Host status events, system events and a
 * single-shot reconnect timer drive _reconcile. The counters _connectionGeneration and
 * _sessionGeneration let a late await see that it was superseded and leave state alone.
 * Completions wake waiters for the busy guard, for in-flight connects and for reconcile runs. Most
 * coroutines pin the controller with shared_from_this.
 */
#include "apps/client/application/session_controller.h"

#include <algorithm>
#include <utility>

#include "core/app_core/async/spawn.h"
#include "core/app_core/async/with_timeout.h"
#include "core/app_core/failures.h"

namespace orvanel {
namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Runs a callable when the scope ends, on every path.
template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : _f(std::move(f)) {}
    // The destructor runs the callable, so a coroutine frame that ends by co_return or by an
    // exception still runs it. Copying is deleted, so it runs exactly once.
    ~ScopeExit() { _f(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F _f;
};

// The explicit length means the view needs no terminator.
QString textOf(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
// An empty optional gives a null QString, which the interface shows as empty.
QString textOf(const std::optional<std::string>& text) {
    return text ? textOf(std::string_view(*text)) : QString();
}

// _applyGuardedFailure treats these four failure types as connection faults. It drops the wish to
// connect, sets error status and requires a repair.
bool isConnectionFault(const AppFailure& failure) {
    return dynamic_cast<const ProxyPortInUse*>(&failure) != nullptr ||
           dynamic_cast<const SystemProxyFailed*>(&failure) != nullptr ||
           dynamic_cast<const DisconnectFailed*>(&failure) != nullptr ||
           dynamic_cast<const CoreStartFailed*>(&failure) != nullptr;
}

// Maps an error code to a diagnostic phase label. Example: a disconnect with no error code gives
// "" (not "unexpected_failure") and so "cleanup", while a connect with no code gives "unknown".
std::string phaseOf(const std::string& operation, const std::optional<std::string>& code) {
    const std::string value = code.value_or("");
    if (value == "vpn_permission_denied") return "permission";
    if (value == "node_configuration_invalid") return "configuration";
    if (value == "proxy_port_in_use") return "proxy_port";
    if (value == "system_proxy_failed") return "system_proxy";
    if (value == "core_start_failed") return "core_start";
    if (value == "disconnect_failed") return "cleanup";
    if (value == "node_switch_failed" || value == "routing_switch_failed") return "rollback";
    if (value != "unexpected_failure" && operation == "connection.disconnect") return "cleanup";
    return "unknown";
}

// No error code gives "not_required". A switch that was rolled back while status is still
// connected gives "completed". Failures raised before anything started give "not_required".
// Otherwise the repair flag decides between "failed" and "unknown".
std::string cleanupOf(const std::optional<std::string>& code, ConnectionStatus status, bool repairRequired) {
    if (!code) return "not_required";
    if ((*code == "node_switch_failed" || *code == "routing_switch_failed") &&
        status == ConnectionStatus::connected)
        return "completed";
    if (*code == "vpn_permission_denied" || *code == "node_configuration_invalid" ||
        *code == "proxy_port_in_use")
        return "not_required";
    if (repairRequired) return "failed";
    return "unknown";
}

// The service object must outlive the call even when the controller goes first.
QCoro::Task<void> repairVia(std::shared_ptr<TunnelService> service) {
    auto repairing = service->repair();
    co_await std::move(repairing);
}

QCoro::Task<void> recordVia(std::shared_ptr<LocalDiagnosticService> service, std::string event,
                            DiagnosticFields fields) {
    auto recording = service->record(std::move(event), std::move(fields));
    co_await std::move(recording);
}

}  // namespace

std::string_view memberName(SessionKind kind) {
    return kind == SessionKind::account ? "account" : "subscription";
}

// Example: SessionKind::account gives "SessionKind.account".
std::string toString(SessionKind kind) {
    return "SessionKind." + std::string(memberName(kind));
}

std::shared_ptr<SessionController> SessionController::create(
    std::shared_ptr<ControlPlaneRegistrationService> registrationService,
    std::shared_ptr<ControlPlaneSessionService> sessionService, std::shared_ptr<TunnelService> tunnelService,
    SessionControllerOptions options) {
    // _subscribe needs weak_from_this, which only works once a shared_ptr owns the object. That is
    // why subscription happens here, after construction, and not in the constructor.
    std::shared_ptr<SessionController> controller(
        new SessionController(std::move(registrationService), std::move(sessionService),
                              std::move(tunnelService), std::move(options)));
    controller->_subscribe();
    return controller;
}

SessionController::SessionController(std::shared_ptr<ControlPlaneRegistrationService> registrationService,
                                     std::shared_ptr<ControlPlaneSessionService> sessionService,
                                     std::shared_ptr<TunnelService> tunnelService,
                                     SessionControllerOptions options)
    : QObject(nullptr),
      _sessionService(std::move(sessionService)),
      _tunnelService(std::move(tunnelService)),
      _registrationService(std::move(registrationService)),
      _noticeStateStore(options.noticeStateStore ? std::move(options.noticeStateStore)
                                                 : std::make_shared<MemoryNoticeStateStore>()),
      _loginCredentialStore(std::move(options.loginCredentialStore)),
      _preferenceStorage(std::move(options.preferenceStorage)),
      _windowsUpdateDownloadCache(std::move(options.windowsUpdateDownloadCache)),
      _diagnosticService(std::move(options.diagnosticService)),
      _systemEventService(std::move(options.systemEventService)),
      _clientPlatform(std::move(options.clientPlatform)),
      _clientVersion(std::move(options.clientVersion)),
      _clock(std::move(options.clock)),
      _monotonicClock(std::move(options.monotonicClock)),
      _timings(options.timings) {
    // Single-shot: each schedule arms one reconcile, and a later start replaces the pending
    // countdown.
    _reconnectTimer.setSingleShot(true);
    // The reconcile may restart this timer while it runs from it: the timer is never
    // deleted or replaced here, only restarted and stopped.
    connect(&_reconnectTimer, &QTimer::timeout, this, [this] { spawn(_reconcile()); });
}

SessionController::~SessionController() = default;

void SessionController::_subscribe() {
    // The callbacks hold only weak pointers, so the subscriptions do not keep the controller
    // alive, and events that arrive after it is gone are dropped.
    std::weak_ptr<SessionController> weak = weak_from_this();
    // An error on either stream goes to the uncaught-error hook; the status stays.
    _connectionSubscription = _tunnelService->statusStream(
        [weak](ConnectionStatus status) {
            if (auto self = weak.lock()) self->_onConnectionStatus(status);
        },
        [](std::exception_ptr error) { reportUncaughtError(std::move(error)); });
    if (_systemEventService) {
        _systemEventSubscription = _systemEventService->events(
            [weak](SystemEvent event) {
                if (auto self = weak.lock()) self->_handleSystemEvent(event);
            },
            [](std::exception_ptr error) { reportUncaughtError(std::move(error)); });
    }
}

// --- Reading surface ----------------------------------------------------------------

std::optional<VlessNodeLease> SessionController::selectedLease() const {
    // Evaluated against the clock on each call. The result can change as leases or the account
    // expire, even though no field changes. A chosen node that is no longer usable falls back to
    // the first usable one.
    if (!_snapshot) return std::nullopt;
    const Instant now = _clock();
    if (!_snapshot->account.isActiveAt(now)) return std::nullopt;
    const auto usable = _snapshot->usableNodesAt(now);
    if (usable.empty()) return std::nullopt;
    if (_selectedNodeId) {
        const auto found = std::find_if(usable.begin(), usable.end(), [&](const VlessNodeLease& lease) {
            return lease.id == *_selectedNodeId;
        });
        if (found != usable.end()) return *found;
    }
    return usable.front();
}

bool SessionController::isIdleForProbe() const {
    // A probe still running from an older session generation blocks new probes. Probes of the
    // current session do not.
    const bool olderProbeRunning = _activeProbeRuns > 0 && _probeSessionGeneration != _sessionGeneration;
    return !_busy && !_testingLatencies && !olderProbeRunning &&
           (_status == ConnectionStatus::disconnected || _status == ConnectionStatus::error);
}

bool SessionController::canTestLatencies() const {
    // A full latency test needs no single-node probe running.
    return isIdleForProbe() && _probingNodeIds.empty();
}

bool SessionController::canTestNodeLatency() const {
    // Up to four single-node probes may run at the same time.
    return isIdleForProbe() && _probingNodeIds.size() < 4;
}

QString SessionController::sessionKindName() const {
    return _sessionKind ? textOf(memberName(*_sessionKind)) : QString();
}
QString SessionController::statusName() const {
    return textOf(memberName(_status));
}
QString SessionController::routingModeName() const {
    return textOf(memberName(_routingMode));
}
QString SessionController::captureModeName() const {
    return textOf(memberName(_captureMode));
}
QString SessionController::selectedNodeIdText() const {
    return textOf(_selectedNodeId);
}
QString SessionController::pendingNodeIdText() const {
    return textOf(_pendingNodeId);
}
QString SessionController::errorCodeText() const {
    return textOf(_errorCode);
}
QString SessionController::portalErrorCodeText() const {
    return textOf(_portalErrorCode);
}
QString SessionController::inviteErrorCodeText() const {
    return textOf(_inviteErrorCode);
}
QString SessionController::clientPlatformText() const {
    return textOf(std::string_view(_clientPlatform));
}
QString SessionController::clientVersionText() const {
    return textOf(std::string_view(_clientVersion));
}

// --- Building blocks ----------------------------------------------------------------

void SessionController::_notify() {
    // Once disposed, no change is announced, although running coroutines keep going.
    if (!_disposed) emit changed();
}

// Stops the timer and both subscriptions, so no status, system event or reconcile enters after
// this. Coroutines already running finish silently.
void SessionController::dispose() {
    _disposed = true;
    _reconnectTimer.stop();
    _connectionSubscription.cancel();
    _systemEventSubscription.cancel();
    QObject::disconnect(this, &SessionController::changed, nullptr, nullptr);
}

QCoro::Task<void> SessionController::_runExclusive(Body body, bool preserveSession) {
    // Holds the controller until the guarded run ends.
    auto self = shared_from_this();
    // A guarded run that starts while another holds the guard returns at once, without running or
    // reporting anything. Callers that must run first wait with _waitUntilNotBusy or test _busy
    // themselves.
    if (_busy) co_return;
    _busy = true;
    // The previous error and the update prompt are cleared, and busy is announced, before the body
    // runs.
    _errorCode.reset();
    _bootstrapUpdatePrompt = false;
    _notify();

    std::exception_ptr failure;
    try {
        auto running = body();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is recorded in state and not rethrown. Callers of a guarded run learn the
    // outcome from errorCode and status, never from an exception.
    if (failure) _applyGuardedFailure(failure, preserveSession);
    _releaseBusy();
    _notify();
}

void SessionController::_applyGuardedFailure(const std::exception_ptr& failure, bool preserveSession) {
    try {
        // Rethrown only to dispatch on its type. A WaitTimeout from withTimeout becomes
        // "request_timeout".
        std::rethrow_exception(failure);
    } catch (const WaitTimeout&) {
        _errorCode = "request_timeout";
    } catch (const AppFailure& appFailure) {
        _errorCode = appFailure.code();
        if (isConnectionFault(appFailure)) {
            _wantsConnection = false;
            _status = ConnectionStatus::error;
            _repairRequired = true;
        } else if (dynamic_cast<const VpnPermissionDenied*>(&appFailure) != nullptr) {
            _reconnectSuspended = true;
        } else if (dynamic_cast<const AuthenticationFailed*>(&appFailure) != nullptr && !preserveSession) {
            _resetSessionState();
            _snapshot.reset();
        }
    } catch (...) {
        _errorCode = "unexpected_failure";
    }
}

void SessionController::_releaseBusy() {
    // Frees the guard at once. Waking the waiter may wait for the surrounding operation.
    _busy = false;
    // Inside an operation run the waiter resumes once that run has recorded its outcome.
    if (!_operationRunning) _wakeBusyWaiter();
}

void SessionController::_wakeBusyWaiter() {
    if (!_busyReleased) return;
    // On a later turn: the run that freed the guard is still handing its outcome to its
    // caller, and a waiter that started its own guarded run now would clear that run's
    // `errorCode` before the caller read it. The waiter holds the controller, so the timer
    // always fires; if another run takes the guard first, the waiter waits again.
    Completion<void> released = std::move(*_busyReleased);
    _busyReleased.reset();
    QTimer::singleShot(0, this, [released]() mutable { released.resolve(); });
}

QCoro::Task<void> SessionController::_waitUntilNotBusy() {
    auto self = shared_from_this();
    // Loops because another run can take the guard between the wake and the resume. All waiters
    // share the single stored completion.
    while (_busy) {
        if (!_busyReleased) _busyReleased.emplace();
        Completion<void> released = *_busyReleased;
        co_await released;
    }
}

QCoro::Task<void> SessionController::_runOperation(std::string operation, Body body) {
    auto self = shared_from_this();
    // The monotonic clock keeps wall-clock changes out of the measured duration.
    const auto started = _monotonicClock();
    // While this is set, toggleConnection treats a press as cancelling, and _releaseBusy holds
    // back the busy waiter.
    _operationRunning = true;
    _notify();

    std::exception_ptr failure;
    try {
        auto running = body();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    const auto elapsed = _monotonicClock() - started;

    if (_diagnosticService) {
        DiagnosticFields fields;
        // The detail is the error code, or, when the run ended without one, the resulting status
        // name.
        fields.detail = _errorCode ? *_errorCode : std::string(memberName(_status));
        fields.duration = duration_cast<microseconds>(elapsed);
        fields.phase = phaseOf(operation, _errorCode);
        fields.capture = _captureMode == CaptureMode::systemProxy ? "system_proxy" : "tun";
        fields.routing = std::string(memberName(_routingMode));
        fields.network = _networkUnavailable ? "unavailable" : "available";
        fields.cleanup = cleanupOf(_errorCode, _status, _repairRequired);
        // Spawned, not awaited, so a slow diagnostic store never delays the caller. recordVia
        // keeps its own pointer to the service.
        spawn(recordVia(_diagnosticService, operation, std::move(fields)));
    }
    _operationRunning = false;
    // Wakes the waiter that _releaseBusy held back, now that the outcome is in errorCode and the
    // diagnostic has been taken. Switch bodies that still hold busy wake it themselves.
    if (!_busy) _wakeBusyWaiter();
    _notify();
    // Rethrown only after the bookkeeping, so diagnostics and flags are updated on both paths.
    if (failure) std::rethrow_exception(failure);
}

void SessionController::_resetSessionState() {
    // A new session generation makes any refresh or probe still running for the old session
    // discard its result.
    ++_sessionGeneration;
    _refreshingSnapshot = false;
    _testingLatencies = false;
    _loadingPortalData = false;
    _loadingInvite = false;
    _inviteLoadAttempted = false;
    _hasUnreadNotices = false;
    _probingNodeIds.clear();
    _inviteUris.clear();
    _pendingInviteUris.clear();
    _announcements.clear();
    _pendingUpdate.reset();
    _inviteOverview.reset();
    _cachedInviteCode.reset();
    _inviteErrorCode.reset();
    _portalErrorCode.reset();
}

// _onConnectionStatus clears only these codes once the tunnel reports connected. Others, such as
// "request_timeout", stay visible.
bool SessionController::_isConnectionFailure(const std::string& code) {
    return code == "core_start_failed" || code == "disconnect_failed" || code == "system_proxy_failed" ||
           code == "proxy_port_in_use" || code == "vpn_permission_denied" ||
           code == "node_configuration_invalid" || code == "unexpected_failure";
}

// The same mapping as _applyGuardedFailure, without its side effects, for callers that set their
// own status.
std::string SessionController::_failureCode(const std::exception_ptr& failure) const {
    try {
        std::rethrow_exception(failure);
    } catch (const WaitTimeout&) {
        return "request_timeout";
    } catch (const AppFailure& appFailure) {
        return appFailure.code();
    } catch (...) {
        return "unexpected_failure";
    }
}

void SessionController::_adoptSnapshot(ClientSnapshot snapshot) {
    const Instant now = _clock();
    // The reset comes first and bumps the session generation, so nothing still running for the
    // previous session can write into the new one.
    _resetSessionState();
    _snapshot = std::make_shared<const ClientSnapshot>(std::move(snapshot));
    _sessionKind = SessionKind::account;
    _renewalPending = false;
    _selectedNodeId.reset();
    // The first usable node is preselected only when the account is active now. Otherwise no node
    // is selected.
    if (_snapshot->account.isActiveAt(now)) {
        const auto usable = _snapshot->usableNodesAt(now);
        if (!usable.empty()) _selectedNodeId = usable.front().id;
    }
    _latencies.clear();
}

QCoro::Task<void> SessionController::_loadRememberedLogin() {
    auto self = shared_from_this();
    // The flag is set before the read is awaited, so a second initialize during the read returns
    // at once, and the store is read once per controller.
    if (_rememberedLoginLoaded) co_return;
    _rememberedLoginLoaded = true;
    std::optional<RememberedLogin> login;
    if (_loginCredentialStore) {
        try {
            auto reading = _loginCredentialStore->read();
            auto stored = co_await std::move(reading);
            login = std::move(stored);
        } catch (...) {
            // An unreadable store only leaves the login screen empty.
        }
    }
    // A read that failed or found nothing leaves no remembered login.
    _rememberedLogin = std::move(login);
    _notify();
}

// --- Connection steps ---------------------------------------------------------------

QCoro::Task<void> SessionController::_sendConnect(CaptureMode captureMode, RoutingMode routingMode,
                                                  VlessNodeLease lease) {
    auto self = shared_from_this();
    // The count lets _stopForSessionChange wait for connects of its own before it retries a
    // refused repair.
    ++_connectsInFlight;
    std::exception_ptr failure;
    try {
        auto connecting = _tunnelService->connect(captureMode, routingMode, std::move(lease));
        co_await std::move(connecting);
    } catch (...) {
        failure = std::current_exception();
    }
    // Decremented on success and on failure alike. Only the last connect to end resolves the
    // waiter, and its failure is rethrown after that.
    if (--_connectsInFlight == 0 && _connectsEnded) {
        Completion<void> ended = std::move(*_connectsEnded);
        _connectsEnded.reset();
        ended.resolve();
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> SessionController::_waitUntilNoConnect() {
    auto self = shared_from_this();
    // With no connect in flight the wait ends at once.
    if (_connectsInFlight == 0) co_return;
    if (!_connectsEnded) _connectsEnded.emplace();
    Completion<void> ended = *_connectsEnded;
    co_await ended;
}

void SessionController::_beginReconcileRun() {
    ++_reconcileRuns;
}

void SessionController::_endReconcileRun() {
    // Waiters resume only when the last overlapping run has ended.
    if (--_reconcileRuns > 0 || !_reconcileRunsEnded) return;
    Completion<void> ended = std::move(*_reconcileRunsEnded);
    _reconcileRunsEnded.reset();
    ended.resolve();
}

QCoro::Task<void> SessionController::_waitUntilNoReconcileRun() {
    auto self = shared_from_this();
    // Loops because a new reconcile may start before the waiter resumes.
    while (_reconcileRuns > 0) {
        if (!_reconcileRunsEnded) _reconcileRunsEnded.emplace();
        Completion<void> ended = *_reconcileRunsEnded;
        co_await ended;
    }
}

QCoro::Task<bool> SessionController::_connectWantedAfterReconcile() {
    auto self = shared_from_this();
    // With no reconcile running, a connect is wanted unconditionally.
    if (_reconcileRuns == 0) co_return true;
    // A reconcile may be bringing the connection up already: a second connect would be
    // refused and tear its connection down. Wait for it and act on what it leaves.
    const std::uint64_t generation = _connectionGeneration;
    auto ended = _waitUntilNoReconcileRun();
    co_await std::move(ended);
    // Example: if the user stopped during the wait, the generation moved and the connect is
    // dropped. If the reconcile left the tunnel connected, down is false and no second connect is
    // sent.
    const bool superseded = _disposed || _stopping || generation != _connectionGeneration;
    const bool down = _status == ConnectionStatus::disconnected || _status == ConnectionStatus::error;
    const bool wanted = !superseded && down;
    co_return wanted;
}

QCoro::Task<void> SessionController::_repairTunnel() {
    // The host refuses a second "repair" while one runs: join the one in flight instead.
    if (!_repairInFlight.isValid() || _repairInFlight.isFinished())
        _repairInFlight = SharedTask<void>(repairVia(_tunnelService));
    SharedTask<void> joined = _repairInFlight;
    co_await joined;
}

QCoro::Task<bool> SessionController::_repairWithin(milliseconds limit) {
    try {
        // Any failure, including the timeout, becomes false. Callers choose status and error from
        // the flag.
        auto repairing = withTimeout(_repairTunnel(), limit);
        co_await std::move(repairing);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> SessionController::_repairQuietly() {
    auto self = shared_from_this();
    try {
        auto repairing = _repairTunnel();
        co_await std::move(repairing);
    } catch (...) {
        // The host refuses while another operation runs; the next event or reconcile
        // deals with the tunnel then.
    }
}

QCoro::Task<void> SessionController::_connectWith(CaptureMode captureMode, RoutingMode routingMode,
                                                  VlessNodeLease lease) {
    auto self = shared_from_this();
    // Each attempt takes a new generation. A later connect, stop, switch or refresh-driven stop
    // bumps it and marks this attempt superseded.
    const std::uint64_t generation = ++_connectionGeneration;
    std::exception_ptr failure;
    try {
        auto connecting = _sendConnect(captureMode, routingMode, std::move(lease));
        co_await std::move(connecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failure of a connect that was superseded is nobody's concern any more.
        if (generation == _connectionGeneration) std::rethrow_exception(failure);
        co_return;
    }
    // Only the newest attempt may set connected.
    if (generation == _connectionGeneration) {
        _status = ConnectionStatus::connected;
        _notify();
        co_return;
    }
    // Up, but nobody wants this connection any more.
    auto repairing = _repairWithin(_timings.stopTimeout);
    co_await std::move(repairing);
}

QCoro::Task<void> SessionController::_stopForSessionChange() {
    auto self = shared_from_this();
    // A stop already under way does the work, so a second one returns.
    if (_stopping) co_return;
    // Bumping the generation first makes any connect, switch or reconcile in flight see that it
    // was superseded and leave status alone.
    ++_connectionGeneration;
    _wantsConnection = false;
    _reconnectSuspended = true;
    _restartAfterNetworkLoss = false;
    _cancelReconcile();
    _pendingNodeId.reset();
    _stopping = true;
    _notify();

    auto first = _repairWithin(_timings.stopTimeout);
    // The first repair may be refused while a connect of our own is still running.
    bool down = co_await std::move(first);
    if (!down && _connectsInFlight > 0) {
        // The host refused because our own connect still runs: wait for it to end, then
        // take down whatever it left.
        auto connectEnded = _waitUntilNoConnect();
        co_await std::move(connectEnded);
        auto second = _repairWithin(_timings.stopTimeout);
        down = co_await std::move(second);
    }
    // When the tunnel is down, status and error clear. When it is not, status is error with
    // "core_start_failed" and a repair is required.
    if (down) {
        _status = ConnectionStatus::disconnected;
        _repairRequired = false;
        _errorCode.reset();
    } else {
        _status = ConnectionStatus::error;
        _repairRequired = true;
        _errorCode = "core_start_failed";
    }
    _stopping = false;
    _notify();
}

// Acts on the current state: it cancels while an operation runs or the tunnel connects,
// disconnects when connected, and connects when disconnected or errored. During disconnecting it
// does nothing.
QCoro::Task<void> SessionController::toggleConnection() {
    auto self = shared_from_this();
    if (_stopping) co_return;
    if (_operationRunning || _status == ConnectionStatus::connecting) {
        // Pressing the button while a connect is under way cancels it.
        auto stop = _stopForSessionChange();
        co_await std::move(stop);
        co_return;
    }
    if (_status == ConnectionStatus::connected) {
        // The wish is cleared and the timer stopped before waiting for the guard, so a reconcile
        // cannot reconnect in the meantime.
        _wantsConnection = false;
        _reconnectSuspended = false;
        _restartAfterNetworkLoss = false;
        _cancelReconcile();
        _stopping = true;
        _notify();
        // Another guarded run holds the guard: disconnect as soon as it frees.
        auto freed = _waitUntilNotBusy();
        co_await std::move(freed);
        // Skipped when disposed or when the tunnel already went down while this waited.
        if (!_disposed && _status != ConnectionStatus::disconnected) {
            Body body = [this] { return _guardedDisconnect(); };
            auto operation = _runOperation("connection.disconnect", std::move(body));
            co_await std::move(operation);
        }
        _stopping = false;
        _notify();
        co_return;
    }
    if (_status == ConnectionStatus::disconnected || _status == ConnectionStatus::error) {
        auto waited = _connectWantedAfterReconcile();
        const bool wanted = co_await std::move(waited);
        // Another guarded run holds the guard, perhaps taken while this waited: the connect
        // would not run, so give up before the wish is set or an operation is recorded.
        // Nothing waits between this test and the guarded run's own.
        if (!wanted || _busy) co_return;
        // The lease is chosen before the run, so the node for this attempt is fixed even if the
        // selection changes.
        const auto lease = selectedLease();
        if (!lease) {
            _errorCode = "no_usable_node";
            _notify();
            co_return;
        }
        // The wish is set only once a connect really starts, and any suspension left by a denied
        // permission is lifted.
        _wantsConnection = true;
        _reconnectSuspended = false;
        Body body = [this, chosen = *lease] { return _guardedConnect(chosen); };
        auto operation = _runOperation("connection.connect", std::move(body));
        co_await std::move(operation);
    }
}

QCoro::Task<void> SessionController::_guardedDisconnect() {
    // Guarded with the session kept, so an authentication failure here only sets errorCode.
    Body body = [this] { return _disconnectBody(); };
    auto guarded = _runExclusive(std::move(body), true);
    co_await std::move(guarded);
}

QCoro::Task<void> SessionController::_disconnectBody() {
    auto self = shared_from_this();
    auto stopping = _tunnelService->disconnect();
    co_await std::move(stopping);
    _status = ConnectionStatus::disconnected;
}

QCoro::Task<void> SessionController::_guardedConnect(VlessNodeLease lease) {
    // The modes are read when the guarded body runs, not when the press happened.
    Body body = [this, lease] { return _connectWith(_captureMode, _routingMode, lease); };
    auto guarded = _runExclusive(std::move(body), true);
    co_await std::move(guarded);
}

QCoro::Task<void> SessionController::retryConnection() {
    auto self = shared_from_this();
    // Unlike toggleConnection, a retry during a busy or stopping state is ignored, not turned into
    // a cancel.
    if (_busy || _stopping) co_return;
    auto waited = _connectWantedAfterReconcile();
    const bool wanted = co_await std::move(waited);
    if (!wanted || _busy) co_return;
    const auto lease = selectedLease();
    if (!lease) {
        _errorCode = "no_usable_node";
        _notify();
        co_return;
    }
    _wantsConnection = true;
    _reconnectSuspended = false;
    Body body = [this, chosen = *lease] { return _guardedRetry(chosen); };
    auto operation = _runOperation("connection.retry", std::move(body));
    co_await std::move(operation);
}

QCoro::Task<void> SessionController::_guardedRetry(VlessNodeLease lease) {
    Body body = [this, lease] { return _retryBody(lease); };
    auto guarded = _runExclusive(std::move(body), true);
    co_await std::move(guarded);
}

QCoro::Task<void> SessionController::_retryBody(VlessNodeLease lease) {
    auto self = shared_from_this();
    // Stops whatever is left unless the tunnel is already disconnected. An AppFailure here is
    // ignored. Any other exception ends the body, and _runExclusive maps it.
    if (_status != ConnectionStatus::disconnected) {
        try {
            auto stopping = _tunnelService->disconnect();
            co_await std::move(stopping);
        } catch (const AppFailure&) {
            // The connect below decides; a tunnel that did not stop shows there.
        }
    }
    auto connecting = _connectWith(_captureMode, _routingMode, std::move(lease));
    co_await std::move(connecting);
}

QCoro::Task<void> SessionController::repairConnection() {
    auto self = shared_from_this();
    // Ignored while a guarded run, a reconcile or a stop is under way.
    if (_busy || _reconciling || _stopping) co_return;
    const std::uint64_t generation = _connectionGeneration;
    _cancelReconcile();
    _reconnectSuspended = false;
    _reconciling = true;
    _errorCode.reset();
    // Counted as a reconcile run, so connect requests wait for the repair to finish first.
    _beginReconcileRun();
    ScopeExit ended([this] { _endReconcileRun(); });
    _notify();

    std::exception_ptr failure;
    try {
        auto repairing = _repairTunnel();
        co_await std::move(repairing);
        // A stop or switch arrived during the repair. Status belongs to it, so only the flag is
        // cleared.
        if (generation != _connectionGeneration) {
            _reconciling = false;
            _notify();
            co_return;
        }
        _status = ConnectionStatus::disconnected;
        _repairRequired = false;
        const auto lease = selectedLease();
        // The tunnel reconnects only when the user still wants it, the network is up and a usable
        // node exists.
        if (_wantsConnection && !_networkUnavailable && lease) {
            // The host's status events during the connect set the status.
            auto connecting = _sendConnect(_captureMode, _routingMode, *lease);
            co_await std::move(connecting);
        }
        _reconciling = false;
        _notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    if (generation != _connectionGeneration) {
        _reconciling = false;
        _notify();
        co_return;
    }
    // The same error handling as _reconcile, without its permission suspension.
    _errorCode = _failureCode(failure);
    _repairRequired = true;
    _status = ConnectionStatus::error;
    _reconciling = false;
    _notify();
}

void SessionController::_onConnectionStatus(ConnectionStatus status) {
    // A connected event that arrives without the wish to connect is treated as unwanted.
    if (status == ConnectionStatus::connected && !_wantsConnection) {
        // A tunnel came up that nobody wants (left from an earlier run, or finished after a
        // cancel): take it down at once.
        _status = ConnectionStatus::disconnected;
        // Spawned because this callback is synchronous. Any failure of the repair is swallowed.
        spawn(_repairQuietly());
        _notify();
        return;
    }
    // The host's status is taken as given. An unexpected disconnect while the user wants the
    // tunnel, a snapshot exists and no guarded run holds the guard schedules a reconcile after
    // reconnectDelay.
    _status = status;
    if (status == ConnectionStatus::connected) {
        _reconciling = false;
        _repairRequired = false;
        _reconnectSuspended = false;
        // Only connection-related codes are cleared, so, for example, a refresh timeout stays
        // shown.
        if (_errorCode && _isConnectionFailure(*_errorCode)) _errorCode.reset();
    } else if (status == ConnectionStatus::disconnected && _wantsConnection && _snapshot && !_busy) {
        // The tunnel dropped while the user wants it: try again.
        _scheduleReconcile(_timings.reconnectDelay);
    }
    _notify();
}

void SessionController::_scheduleReconcile(milliseconds delay) {
    // Does nothing while disposed, without a session snapshot, or while the network is down.
    // networkAvailable schedules again once it returns.
    if (_disposed || !_snapshot || _networkUnavailable) return;
    // Negative delays clamp to zero. start replaces any pending countdown, so only the latest
    // schedule fires.
    _reconnectTimer.start(std::max(delay, milliseconds(0)));
}

void SessionController::_cancelReconcile() {
    _reconnectTimer.stop();
}

QCoro::Task<void> SessionController::_reconcile() {
    auto self = shared_from_this();
    // Suspension after a denied permission keeps automatic reconnects from asking the system
    // again.
    if (_disposed || _busy || _reconciling || _stopping || _networkUnavailable || _reconnectSuspended)
        co_return;
    if (_lastReconnectAttemptAt) {
        const auto since = _monotonicClock() - *_lastReconnectAttemptAt;
        // Example: with a 10 s throttle and a last attempt 4 s ago, it reschedules in 6001 ms. The
        // extra millisecond covers the truncation of duration_cast, so the next run falls past the
        // window.
        if (since < _timings.reconcileThrottle) {
            // Too soon after the last restart: try again once the window has passed.
            _scheduleReconcile(duration_cast<milliseconds>(_timings.reconcileThrottle - since) +
                               milliseconds(1));
            co_return;
        }
    }
    // Captured before the steps, so a stop or switch during them is detected afterwards.
    const std::uint64_t generation = _connectionGeneration;
    _reconciling = true;
    _beginReconcileRun();
    ScopeExit ended([this] { _endReconcileRun(); });
    _notify();

    std::exception_ptr failure;
    try {
        auto steps = _reconcileSteps(generation);
        co_await std::move(steps);
    } catch (...) {
        failure = std::current_exception();
    }
    // A superseded run's failure is dropped. The newer action owns the status.
    if (failure && generation == _connectionGeneration) {
        _errorCode = _failureCode(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const VpnPermissionDenied&) {
            // A denied permission suspends further reconciles until the user connects again.
            _reconnectSuspended = true;
        } catch (...) {
        }
        _repairRequired = true;
        _status = ConnectionStatus::error;
    }
    _reconciling = false;
    _notify();
}

// Brings the tunnel in line with the wish, rechecking the generation after each await. Without the
// wish it takes any tunnel down. Without a usable node, even after a refresh, it drops the wish
// and takes the tunnel down. A tunnel that is up stays unless a network-loss restart is pending.
// Otherwise it repairs if needed and reconnects.
QCoro::Task<void> SessionController::_reconcileSteps(std::uint64_t generation) {
    auto self = shared_from_this();
    auto query = _tunnelService->status();
    const ConnectionStatus answer = co_await std::move(query);
    if (generation != _connectionGeneration) co_return;
    _status = answer;
    const bool down = answer == ConnectionStatus::disconnected;

    if (!_wantsConnection) {
        _restartAfterNetworkLoss = false;
        if (down) {
            _repairRequired = false;
            co_return;
        }
        auto repairing = _repairTunnel();
        co_await std::move(repairing);
        if (generation == _connectionGeneration) {
            _status = ConnectionStatus::disconnected;
            _repairRequired = false;
        }
        co_return;
    }

    auto lease = selectedLease();
    // A refresh is tried only when a session exists. refreshSnapshot may stop the tunnel and bump
    // the generation, which the check after it catches.
    if (!lease && _snapshot) {
        auto refreshing = refreshSnapshot();
        co_await std::move(refreshing);
        if (generation != _connectionGeneration || !_wantsConnection) co_return;
        lease = selectedLease();
    }
    if (!lease) {
        _wantsConnection = false;
        _restartAfterNetworkLoss = false;
        if (!down) {
            auto repairing = _repairTunnel();
            co_await std::move(repairing);
            if (generation == _connectionGeneration) _status = ConnectionStatus::disconnected;
        }
        co_return;
    }
    // After a network loss the tunnel restarts even when the host reports it up.
    if ((answer == ConnectionStatus::connected || answer == ConnectionStatus::connecting) &&
        !_restartAfterNetworkLoss) {
        _repairRequired = false;
        co_return;
    }
    // Stamped before the restart, so the throttle in _reconcile spaces attempts whether or not
    // this one succeeds.
    _lastReconnectAttemptAt = _monotonicClock();
    if (!down) {
        auto repairing = _repairTunnel();
        co_await std::move(repairing);
    }
    if (generation != _connectionGeneration || !_wantsConnection) co_return;
    auto connecting = _sendConnect(_captureMode, _routingMode, *lease);
    co_await std::move(connecting);
    if (generation == _connectionGeneration) {
        _restartAfterNetworkLoss = false;
        _repairRequired = false;
    }
}

void SessionController::_handleSystemEvent(SystemEvent event) {
    switch (event) {
        // Sleep cancels any pending reconcile. Wake schedules one after wakeReconnectDelay.
        case SystemEvent::sleep:
            _cancelReconcile();
            break;
        case SystemEvent::wake:
            _scheduleReconcile(_timings.wakeReconnectDelay);
            break;
        case SystemEvent::networkAvailable: {
            const bool wasUnavailable = _networkUnavailable;
            _networkUnavailable = false;
            _notify();
            // Only a change from unavailable to available schedules a reconcile, so repeated
            // availability events do not.
            if (wasUnavailable) _scheduleReconcile(_timings.reconnectDelay);
            break;
        }
        case SystemEvent::networkUnavailable:
            _networkUnavailable = true;
            // The restart after the network returns is marked only when the user wanted the
            // tunnel.
            _restartAfterNetworkLoss = _wantsConnection;
            _cancelReconcile();
            _notify();
            break;
    }
}

void SessionController::onAppResumed() {
    _scheduleReconcile(_timings.reconnectDelay);
}

// Returns true when the node is selected or already was, and false when refused. While connected,
// it switches the live connection and returns whether the switch took effect under the same
// generation.
QCoro::Task<bool> SessionController::selectNode(std::string nodeId) {
    auto self = shared_from_this();
    if (_busy || _operationRunning || _stopping || !_snapshot) co_return false;
    const Instant now = _clock();
    if (!_snapshot->account.isActiveAt(now)) co_return false;
    const auto usable = _snapshot->usableNodesAt(now);
    const auto target = std::find_if(usable.begin(), usable.end(),
                                     [&](const VlessNodeLease& lease) { return lease.id == nodeId; });
    if (target == usable.end()) co_return false;
    if (_selectedNodeId == nodeId) co_return true;
    // While down, the choice is only recorded.
    if (_status == ConnectionStatus::disconnected || _status == ConnectionStatus::error) {
        _selectedNodeId = nodeId;
        _errorCode.reset();
        _notify();
        co_return true;
    }
    // Connecting or disconnecting refuses the selection.
    if (_status != ConnectionStatus::connected) co_return false;
    const auto previous = selectedLease();
    if (!previous) co_return false;

    SwitchPlan plan;
    plan.node = true;
    // The new generation supersedes any connect or reconcile in flight.
    plan.generation = ++_connectionGeneration;
    plan.lease = *target;
    plan.routingMode = _routingMode;
    plan.previousLease = *previous;
    plan.previousMode = _routingMode;
    plan.switched = std::make_shared<bool>(false);
    _pendingNodeId = nodeId;
    _wantsConnection = true;
    _reconnectSuspended = false;
    _restartAfterNetworkLoss = false;
    _cancelReconcile();
    _errorCode.reset();
    // Busy is taken here directly, not through _runExclusive. _switchBody releases it on every
    // path.
    _busy = true;

    // A shared flag, read after the operation. _switchBody sets it only when the switch completed
    // under its own generation.
    const std::shared_ptr<bool> switched = plan.switched;
    Body body = [this, plan] { return _switchBody(plan); };
    auto operation = _runOperation("node.switch", std::move(body));
    co_await std::move(operation);
    const bool result = *switched;
    co_return result;
}

QCoro::Task<void> SessionController::selectRoutingMode(RoutingMode mode) {
    auto self = shared_from_this();
    // Ignored while a guarded run or a switch holds busy.
    if (_routingMode == mode || _busy) co_return;
    if (_status == ConnectionStatus::disconnected || _status == ConnectionStatus::error) {
        _routingMode = mode;
        _notify();
        co_return;
    }
    // Connecting or disconnecting ignores the request.
    if (_status != ConnectionStatus::connected) co_return;
    const auto lease = selectedLease();
    if (!lease) co_return;

    SwitchPlan plan;
    plan.node = false;
    plan.previousMode = _routingMode;
    plan.generation = ++_connectionGeneration;
    plan.lease = *lease;
    // The node stays the same. Rollback uses plan.lease with previousMode.
    plan.previousLease = *lease;
    plan.routingMode = mode;
    plan.switched = std::make_shared<bool>(false);
    _wantsConnection = true;
    _reconnectSuspended = false;
    _restartAfterNetworkLoss = false;
    _cancelReconcile();
    _errorCode.reset();
    _busy = true;

    Body body = [this, plan] { return _switchBody(plan); };
    auto operation = _runOperation("routing.switch", std::move(body));
    co_await std::move(operation);
}

QCoro::Task<void> SessionController::_switchBody(SwitchPlan plan) {
    auto self = shared_from_this();
    // The switch holds `busy` itself; it lets go on every path.
    ScopeExit release([this] {
        _releaseBusy();
        _notify();
    });

    // Kept as a clone so the failure type is still available to _rollbackSwitch after the catch
    // block. A failure of any other type becomes CoreStartFailed carrying its cause.
    std::shared_ptr<const AppFailure> failure;
    try {
        // No disconnect first: the host replaces the running connection.
        auto connecting = _sendConnect(_captureMode, plan.routingMode, plan.lease);
        co_await std::move(connecting);
        // Superseded after the connect: the newer action owns the tunnel.
        if (plan.generation != _connectionGeneration) co_return;
        // The host may accept the connect without the engine coming up. Any status other than
        // connected within engineVerification throws CoreStartFailed and leads to rollback.
        auto verifying = _verifyEngine();
        co_await std::move(verifying);
        if (plan.generation == _connectionGeneration) {
            if (plan.node) {
                _selectedNodeId = plan.lease.id;
            } else {
                _routingMode = plan.routingMode;
            }
            _status = ConnectionStatus::connected;
            _repairRequired = false;
            _errorCode.reset();
            *plan.switched = true;
        }
    } catch (const AppFailure& appFailure) {
        failure = appFailure.clone();
    } catch (...) {
        failure = std::make_shared<CoreStartFailed>(causeFromException(std::current_exception()));
    }
    if (failure) {
        // A failure of a superseded switch is left to the newer action.
        if (plan.generation != _connectionGeneration) co_return;
        auto rollback = _rollbackSwitch(plan, failure);
        co_await std::move(rollback);
    }
    // The pending id clears only while this switch is still current, so a newer selection keeps
    // its own.
    if (plan.node && plan.generation == _connectionGeneration) _pendingNodeId.reset();
}

QCoro::Task<void> SessionController::_rollbackSwitch(SwitchPlan plan,
                                                     std::shared_ptr<const AppFailure> failure) {
    auto self = shared_from_this();
    const std::uint64_t generation = _connectionGeneration;
    // A node switch goes back to the old node with the current mode. A routing switch keeps the
    // node and goes back to the previous mode.
    const RoutingMode mode = plan.node ? _routingMode : plan.previousMode;
    const VlessNodeLease lease = plan.node ? plan.previousLease : plan.lease;
    bool restored = false;
    try {
        // A denied permission would deny the old connection as well.
        if (dynamic_cast<const VpnPermissionDenied*>(failure.get()) == nullptr) {
            auto connecting = _sendConnect(_captureMode, mode, lease);
            co_await std::move(connecting);
        }
        auto verifying = _verifyEngine();
        co_await std::move(verifying);
        restored = true;
    } catch (...) {
        restored = false;
    }
    if (restored) {
        if (generation == _connectionGeneration) {
            if (plan.node) {
                _selectedNodeId = lease.id;
                // The tunnel is restored but the requested change is not. Because status stays
                // connected, cleanupOf reports "completed".
                _errorCode = "node_switch_failed";
            } else {
                _routingMode = mode;
                _errorCode = "routing_switch_failed";
            }
            _status = ConnectionStatus::connected;
            _repairRequired = false;
        }
        co_return;
    }
    if (generation != _connectionGeneration) co_return;
    // With no restore, the tunnel is taken down, the wish is dropped, and the original failure's
    // code is reported.
    auto repairing = _repairWithin(_timings.stopTimeout);
    co_await std::move(repairing);
    if (generation == _connectionGeneration) {
        _wantsConnection = false;
        _status = ConnectionStatus::error;
        _repairRequired = true;
        _errorCode = failure->code();
    }
}

QCoro::Task<void> SessionController::_verifyEngine() {
    // Exceeding the limit throws WaitTimeout, which callers map like any other failure.
    auto query = withTimeout(_tunnelService->status(), _timings.engineVerification);
    const ConnectionStatus answer = co_await std::move(query);
    if (answer != ConnectionStatus::connected) throw CoreStartFailed();
}

// While connected, it disconnects and switches the mode, leaving the tunnel down with reconnects
// suspended. While disconnected or errored, it switches at once. While connecting or
// disconnecting, it does nothing.
QCoro::Task<void> SessionController::selectCaptureMode(CaptureMode mode) {
    auto self = shared_from_this();
    if (_captureMode == mode || _busy) co_return;
    if (_status == ConnectionStatus::connected) {
        _wantsConnection = false;
        _reconnectSuspended = true;
        _restartAfterNetworkLoss = false;
        _cancelReconcile();
        _stopping = true;
        _notify();
        // The tunnel stays down: the user connects anew in the new mode.
        Body body = [this, mode] { return _guardedCaptureSwitch(mode); };
        auto operation = _runOperation("capture.switch", std::move(body));
        co_await std::move(operation);
        _stopping = false;
        _notify();
        co_return;
    }
    if (_status == ConnectionStatus::disconnected || _status == ConnectionStatus::error) {
        _captureMode = mode;
        _notify();
    }
}

QCoro::Task<void> SessionController::_guardedCaptureSwitch(CaptureMode mode) {
    Body body = [this, mode] { return _captureSwitchBody(mode); };
    auto guarded = _runExclusive(std::move(body), true);
    co_await std::move(guarded);
}

// The mode changes only after a successful disconnect. On failure, _runExclusive records the error
// and the old mode stays.
QCoro::Task<void> SessionController::_captureSwitchBody(CaptureMode mode) {
    auto self = shared_from_this();
    auto stopping = _tunnelService->disconnect();
    co_await std::move(stopping);
    _status = ConnectionStatus::disconnected;
    _captureMode = mode;
}

QCoro::Task<void> SessionController::_initCaptureMode() {
    auto self = shared_from_this();
    // The capture mode is never stored: every start begins in system-proxy mode, and a key
    // an earlier version wrote is only removed.
    _captureMode = CaptureMode::systemProxy;
    if (!_preferenceStorage) co_return;
    try {
        auto removing = _preferenceStorage->remove("connection.capture-mode");
        co_await std::move(removing);
    } catch (...) {
    }
}

// The login load and the capture reset run before the overlap guard, so an overlapping call
// repeats the reset. The status query then takes down any tunnel found running, since the wish is
// still unset at start.
QCoro::Task<void> SessionController::initialize() {
    auto self = shared_from_this();
    auto loading = _loadRememberedLogin();
    co_await std::move(loading);
    auto resetting = _initCaptureMode();
    co_await std::move(resetting);
    if (_initializing) co_return;
    _initializing = true;
    _notify();

    std::exception_ptr failure;
    try {
        auto query = _tunnelService->status();
        const ConnectionStatus answer = co_await std::move(query);
        _status = answer;
        if (!_wantsConnection && answer != ConnectionStatus::disconnected) {
            // A tunnel left running by an earlier run is taken down at start.
            auto repairing = _repairTunnel();
            co_await std::move(repairing);
            _status = ConnectionStatus::disconnected;
        }
        _repairRequired = false;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        _repairRequired = true;
        _status = ConnectionStatus::error;
        bool appFailure = false;
        try {
            std::rethrow_exception(failure);
        } catch (const AppFailure&) {
            appFailure = true;
        } catch (...) {
        }
        // Only an AppFailure is recorded, as "runtime.failure" with empty fields.
        if (appFailure && _diagnosticService) spawn(recordVia(_diagnosticService, "runtime.failure", {}));
    }
    _initializing = false;
    _notify();
}

QCoro::Task<void> SessionController::prepareToQuit() {
    auto self = shared_from_this();
    // The wish is cleared and the timer stopped first, so no reconcile restarts the tunnel during
    // shutdown. No guard is taken.
    _wantsConnection = false;
    _reconnectSuspended = false;
    _restartAfterNetworkLoss = false;
    _cancelReconcile();
    if (_status == ConnectionStatus::disconnected) co_return;
    try {
        auto stopping = _tunnelService->disconnect();
        co_await std::move(stopping);
    } catch (...) {
        // Quitting always proceeds.
    }
}

// Runs one refresh at a time, and only with a session. Its result is dropped if the controller is
// disposed, the session generation changed, or a logout is under way.
QCoro::Task<void> SessionController::refreshSnapshot() {
    auto self = shared_from_this();
    if (_refreshingSnapshot || !_snapshot) co_return;
    const std::uint64_t generation = _sessionGeneration;
    _refreshingSnapshot = true;
    _errorCode.reset();
    _notify();

    std::exception_ptr failure;
    try {
        auto refreshing = withTimeout(_sessionService->refresh(), _timings.refreshTimeout);
        ClientSnapshot refreshed = co_await std::move(refreshing);
        if (_disposed || generation != _sessionGeneration || _loggingOut) {
            if (!_disposed && generation == _sessionGeneration) {
                _refreshingSnapshot = false;
                _notify();
            }
            co_return;
        }
        const Instant now = _clock();
        // An unusable snapshot becomes SubscriptionUnavailable. The old snapshot stays and the
        // code is shown.
        if (!refreshed.isUsableAt(now)) throw SubscriptionUnavailable();
        const bool active = refreshed.account.isActiveAt(now);
        const auto usable = refreshed.usableNodesAt(now);
        const bool ok = active && !usable.empty();
        // Dereferences id, and is called only after checking that the optional holds a value.
        const auto isUsable = [&](const std::optional<std::string>& id) {
            return std::any_of(usable.begin(), usable.end(),
                               [&](const VlessNodeLease& lease) { return lease.id == *id; });
        };
        const bool selectedGone = _selectedNodeId && !isUsable(_selectedNodeId);
        const bool pendingGone = _pendingNodeId && !isUsable(_pendingNodeId);

        if (!ok || selectedGone || pendingGone) {
            // The tunnel must not keep running on the old selection.
            if (_stopping) {
                // The stop under way finishes the job.
                if (_status == ConnectionStatus::connected || _status == ConnectionStatus::connecting)
                    _status = ConnectionStatus::disconnecting;
            } else if (_status != ConnectionStatus::disconnected || _wantsConnection || _operationRunning) {
                _status = ConnectionStatus::disconnecting;
                auto stop = _stopForSessionChange();
                co_await std::move(stop);
                // The session may have changed during the stop. The refresh is then abandoned.
                if (_disposed || generation != _sessionGeneration || _loggingOut) {
                    if (!_disposed && generation == _sessionGeneration) _refreshingSnapshot = false;
                    _notify();
                    co_return;
                }
            }
        }

        _snapshot = std::make_shared<const ClientSnapshot>(std::move(refreshed));
        if (active) _renewalPending = false;
        if (ok) {
            // The selection is kept while still usable, and otherwise moves to the first usable
            // node.
            if (!_selectedNodeId || !isUsable(_selectedNodeId)) _selectedNodeId = usable.front().id;
        } else {
            _selectedNodeId.reset();
        }
        _latencies.clear();
        _refreshingSnapshot = false;
        _notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // An AuthenticationFailed here leaves the session in place.
    if (!_disposed && generation == _sessionGeneration) {
        // Reported only for the session that started the refresh.
        _errorCode = _failureCode(failure);
        _refreshingSnapshot = false;
        _notify();
    }
}

}  // namespace orvanel
