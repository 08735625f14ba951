#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "apps/client/application/application_version.h"
#include "apps/client/labels/node_labels.h"
#include "apps/client/platform/public_state_storage.h"
#include "apps/client/platform/subscription.h"
#include "apps/client/platform/system_event_service.h"
#include "apps/client/services/control_plane_registration_service.h"
#include "apps/client/services/control_plane_session_service.h"
#include "apps/client/services/local_diagnostic_service.h"
#include "apps/client/services/login_credential_store.h"
#include "apps/client/services/node_probe.h"
#include "apps/client/services/notice_state_store.h"
#include "apps/client/services/tunnel_service.h"
#include "apps/client/services/update_download_cache.h"
#include "core/app_core/async/clock.h"
#include "core/app_core/async/completion.h"
#include "core/app_core/async/shared_task.h"
#include "core/app_core/model.h"

namespace orvanel {

namespace testing {
class SessionControllerTestAccess;
}

// How the user is signed in. Every sign-in gives `account`; nothing assigns `subscription`.
enum class SessionKind { account, subscription };
std::string_view memberName(SessionKind kind);
// "SessionKind.account"
std::string toString(SessionKind kind);

// Every duration of the controller; tests scale them down.
struct SessionControllerTimings {
    // Delay of a reconcile scheduled after a drop, a returning network or a resume.
    std::chrono::milliseconds reconnectDelay{900};
    std::chrono::milliseconds wakeReconnectDelay{2'000};
    // A reconcile waits this long after the last restart it made.
    std::chrono::milliseconds reconcileThrottle{8'000};
    // The status check after a node or routing switch.
    std::chrono::milliseconds engineVerification{2'000};
    // A repair that takes the tunnel down after a cancel, a failed switch or a session change.
    std::chrono::milliseconds stopTimeout{4'000};
    // Announcements, portal pages, invitation links, the download page.
    std::chrono::milliseconds portalTimeout{20'000};
    std::chrono::milliseconds refreshTimeout{20'000};
    // The read of the last known client download after a sign-in that found no service.
    std::chrono::milliseconds updateCacheRead{2'000};
};

// The optional collaborators and settings of the controller. A null service is absent:
// no system events are received, nothing is recorded, update hints are neither cached nor
// read, the capture-mode key is not deleted at start, logins are not remembered; without a
// notice store an in-memory one is used.
struct SessionControllerOptions {
    std::string clientPlatform = "windows";
    std::string clientVersion = kApplicationVersion;
    std::shared_ptr<SystemEventService> systemEventService;
    std::shared_ptr<LocalDiagnosticService> diagnosticService;
    std::shared_ptr<const WindowsUpdateDownloadCache> windowsUpdateDownloadCache;
    std::shared_ptr<const PublicStateStorage> preferenceStorage;
    std::shared_ptr<const LoginCredentialStore> loginCredentialStore;
    std::shared_ptr<NoticeStateStore> noticeStateStore;
    // "Now" for every predicate of the session (lease and account validity).
    Clock clock = systemClock();
    // The operation stopwatch and the reconcile throttle.
    MonotonicClock monotonicClock = steadyClock();
    SessionControllerTimings timings;
};

// The one owner of the signed-in session and of the connection state. Screens and the tray
// read its state and change it only through its public operations; every change of state
// ends with `changed()`. It reports problems as error codes, never as texts.
//
// Everything runs on the one event loop; there are no locks. Mutual exclusion is by flags
// tested on entry, before the first wait, and overlapping results are ordered by the
// generation counters: a result whose counter moved on is dropped.
//
// States, one by one:
// - Signed out: `snapshot()` is null (`signedIn` false). Connection operations find no
//   lease: a connect ends with "no_usable_node" and sends nothing.
// - Signed in: `snapshot()` holds the session; `sessionKind` is `account`.
// - `status` is what the host last reported, or what an operation has established:
//   - `disconnected`: down. A toggle connects; node, routing and capture changes only store
//     the choice.
//   - `connecting`: the host is bringing the tunnel up. A toggle cancels (stops for a session
//     change); node selection answers false; routing and capture changes are ignored.
//   - `connected`: up. A toggle disconnects; node and routing changes switch the running
//     tunnel (with verification and rollback); a capture change takes the tunnel down and
//     leaves it down (`reconnectSuspended`).
//   - `disconnecting`: going down; a toggle does nothing, switches are refused.
//   - `error`: the host failed or an operation could not restore a safe state;
//     `repairRequired` then says that a repair is needed. A toggle connects again.
// - Busy flags: `busy` (a guarded run or a switch; a second guarded run is ignored, not
//   queued), `operationRunning` (an operation run: connect, disconnect, retry, switches),
//   `stopping` (the tunnel is being taken down: a toggle to disconnect, a cancel, a capture
//   switch), `reconciling` (a reconcile or a repair), `initializing`, `refreshingSnapshot`.
// - Wish flags, brought together with `status` only by the reconcile:
//   - `wantsConnection`: the user wants the tunnel up. Set by a connect, retry or switch;
//     cleared by a disconnect, a cancel, a capture switch, quitting, sign-out, a connection
//     fault and a reconcile that finds no lease.
//   - `reconnectSuspended`: the reconcile does nothing. Set by a cancel, a capture switch and
//     a denied permission; cleared by a connect, a repair and a "connected" event.
//   - `restartAfterNetworkLoss`: the next reconcile restarts even a running tunnel. Set to
//     `wantsConnection` when the network goes away.
//
// Public operations per state: `toggleConnection` (above); `retryConnection` (not while busy
// or stopping); `repairConnection` (not while busy, reconciling or stopping: repairs, then
// connects again when wanted and possible); `selectNode` (false while busy, switching,
// stopping or signed out); `selectRoutingMode` and `selectCaptureMode` (ignored while busy);
// `initialize` (once at start: takes down a tunnel left running); `refreshSnapshot` (signed
// in, one at a time; stops the tunnel when its node is gone); `prepareToQuit` (drops the
// wish and disconnects, swallowing every failure, without notifying); `dispose`.
//
// Decisions beyond the plain flow:
// - A cancelled connect ends down and without error when the host refused the cancel's
//   repair only because the controller's own connect still ran: the stop stays `stopping`
//   until every connect it sent has ended, then repairs once more. Every connect goes
//   through one step that counts them; every repair joins the one in flight, if any.
// - A disconnect the user asks for while another guarded run is busy is not dropped: the
//   toggle shows `stopping` and disconnects as soon as the guard frees (unless disposed or
//   already down).
// - A toggle to connect or a retry that comes while a reconcile or a repair runs waits for it
//   and then acts on what it left: the host refuses a second connect, and the refusal would
//   otherwise end in a repair of the very connection the reconcile was bringing up. (The
//   "connecting" event of the reconcile's connect may not have arrived yet, so the status can
//   still read disconnected.) A waiting command gives up when a cancel or another operation
//   came first or another guarded run holds the guard, and does nothing when the connection
//   is up. A sign-out waits for such a run as well, holding the guard, and then stops the
//   tunnel whatever the status reads.
// - A disconnect that waited for the guard starts on a later turn than the guarded run that
//   freed it, so that run's caller reads its outcome (its `errorCode`) first.
// - The reconcile throttle reads the monotonic clock, and a reconcile it blocks is
//   rescheduled for the rest of the window instead of being dropped.
//
// Ownership: made only by `create`, always held by a shared pointer. Each asynchronous
// operation holds the controller from its first statement, so no coroutine resumes on a
// freed controller. `dispose` stops the timer, cancels both subscriptions and disconnects
// every receiver of `changed`; operations still in flight then finish quietly.
class SessionController final : public QObject, public std::enable_shared_from_this<SessionController> {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(QString sessionKind READ sessionKindName NOTIFY changed)
    Q_PROPERTY(QString status READ statusName NOTIFY changed)
    Q_PROPERTY(QString routingMode READ routingModeName NOTIFY changed)
    Q_PROPERTY(QString captureMode READ captureModeName NOTIFY changed)
    Q_PROPERTY(QString selectedNodeId READ selectedNodeIdText NOTIFY changed)
    Q_PROPERTY(QString pendingNodeId READ pendingNodeIdText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool operationRunning READ operationRunning NOTIFY changed)
    Q_PROPERTY(bool stopping READ stopping NOTIFY changed)
    Q_PROPERTY(bool reconciling READ reconciling NOTIFY changed)
    Q_PROPERTY(bool initializing READ initializing NOTIFY changed)
    Q_PROPERTY(bool loggingOut READ loggingOut NOTIFY changed)
    Q_PROPERTY(bool refreshingSnapshot READ refreshingSnapshot NOTIFY changed)
    Q_PROPERTY(bool testingLatencies READ testingLatencies NOTIFY changed)
    Q_PROPERTY(bool networkUnavailable READ networkUnavailable NOTIFY changed)
    Q_PROPERTY(bool repairRequired READ repairRequired NOTIFY changed)
    Q_PROPERTY(QString errorCode READ errorCodeText NOTIFY changed)
    Q_PROPERTY(bool renewalPending READ renewalPending NOTIFY changed)
    Q_PROPERTY(bool hasUnreadNotices READ hasUnreadNotices NOTIFY changed)
    Q_PROPERTY(bool loadingPortalData READ loadingPortalData NOTIFY changed)
    Q_PROPERTY(QString portalErrorCode READ portalErrorCodeText NOTIFY changed)
    Q_PROPERTY(bool loadingInvite READ loadingInvite NOTIFY changed)
    Q_PROPERTY(QString inviteErrorCode READ inviteErrorCodeText NOTIFY changed)
    Q_PROPERTY(QString clientPlatform READ clientPlatformText CONSTANT)
    Q_PROPERTY(QString clientVersion READ clientVersionText CONSTANT)

public:
    // Subscribes to the tunnel status and, when given, the system events right after
    // construction; their first events arrive on a later turn.
    static std::shared_ptr<SessionController> create(
        std::shared_ptr<ControlPlaneRegistrationService> registrationService,
        std::shared_ptr<ControlPlaneSessionService> sessionService,
        std::shared_ptr<TunnelService> tunnelService, SessionControllerOptions options = {});
    ~SessionController() override;
    SessionController(const SessionController&) = delete;
    SessionController& operator=(const SessionController&) = delete;

    // --- Connection lifecycle -------------------------------------------------------
    // Asks the host for the tunnel status and takes down a tunnel nobody wants; loads the
    // remembered login; removes the stored capture mode. Never fails.
    QCoro::Task<void> initialize();
    // The power button and the tray: connect, disconnect, or cancel a connect under way.
    QCoro::Task<void> toggleConnection();
    QCoro::Task<void> retryConnection();
    QCoro::Task<void> repairConnection();
    // True when the selection is now this node.
    QCoro::Task<bool> selectNode(std::string nodeId);
    QCoro::Task<void> selectRoutingMode(RoutingMode mode);
    QCoro::Task<void> selectCaptureMode(CaptureMode mode);
    void onAppResumed();
    QCoro::Task<void> prepareToQuit();
    // Not an overlapping guarded run: it may run beside one.
    QCoro::Task<void> refreshSnapshot();
    void dispose();

    // --- Account: sign-in, update hints, portal, invitations, latency, report ----------
    // Signs in with the trimmed, lower-case address; "invalid_credentials" without a request
    // when the form is not plausible. Afterwards starts the update check and the
    // announcements.
    QCoro::Task<void> login(std::string email, std::string password);
    // Stops the tunnel, then ends the session; a reconcile or repair under way is waited for
    // first, and the tunnel is then stopped whatever the status reads. When the tunnel cannot
    // be brought down (its disconnect and a repair both fail) the session stays, with
    // "disconnect_failed", `status` `error` and `repairRequired`. The remembered login stays
    // stored.
    QCoro::Task<void> logout();
    void clearError();
    QCoro::Task<void> checkForUpdate();
    // The newer version found by the last update check, once.
    std::optional<ClientUpdateInfo> takePendingUpdate();
    QCoro::Task<void> openUpdateUrl(ClientUpdateInfo info);
    // The last known client download, offered on the sign-in screen when the service could
    // not be reached at all.
    std::optional<ClientUpdateInfo> loginUpdateHint() const;
    bool loginUpdateAvailable() const;
    QCoro::Task<bool> openDownloadPage();
    // Announcements; not a guarded run.
    QCoro::Task<void> refreshPortalData();
    QCoro::Task<void> markNoticesRead();
    // Portal pages: guarded runs that keep the session.
    QCoro::Task<void> openRegistration();
    QCoro::Task<void> openSupport();
    QCoro::Task<void> openWebsite();
    QCoro::Task<void> openPlans();
    QCoro::Task<void> openPortalUri(std::string uri);
    // Invitations: once per session by themselves, again with `retry`.
    QCoro::Task<void> loadInvite(bool retry = false);
    QCoro::Task<void> loadOrCreateInvite();
    std::optional<std::string> inviteCode() const;
    // One request per code at a time, whose result every caller receives.
    QCoro::Task<std::string> inviteRegistrationUri(std::string code);
    std::optional<std::string> cachedInviteRegistrationUri(const std::string& code) const;
    // Probes the usable nodes in list order, at most four at a time.
    QCoro::Task<void> testLatencies();
    QCoro::Task<void> testNodeLatency(std::string nodeId);
    // The copyable report: state and the already filtered recent errors, no personal data.
    QCoro::Task<std::string> diagnosticReport();

    // --- Reading surface ------------------------------------------------------------
    bool signedIn() const { return _snapshot != nullptr; }
    const std::shared_ptr<const ClientSnapshot>& snapshot() const { return _snapshot; }
    const std::optional<RememberedLogin>& rememberedLogin() const { return _rememberedLogin; }
    std::optional<SessionKind> sessionKind() const { return _sessionKind; }
    const std::optional<std::string>& selectedNodeId() const { return _selectedNodeId; }
    const std::optional<std::string>& pendingNodeId() const { return _pendingNodeId; }
    RoutingMode routingMode() const { return _routingMode; }
    CaptureMode captureMode() const { return _captureMode; }
    ConnectionStatus status() const { return _status; }
    bool busy() const { return _busy; }
    bool operationRunning() const { return _operationRunning; }
    bool stopping() const { return _stopping; }
    bool reconciling() const { return _reconciling; }
    bool initializing() const { return _initializing; }
    bool loggingOut() const { return _loggingOut; }
    bool refreshingSnapshot() const { return _refreshingSnapshot; }
    bool testingLatencies() const { return _testingLatencies; }
    const std::set<std::string>& probingNodeIds() const { return _probingNodeIds; }
    const std::map<std::string, std::optional<ProbeDuration>>& latencies() const { return _latencies; }
    bool networkUnavailable() const { return _networkUnavailable; }
    bool repairRequired() const { return _repairRequired; }
    const std::optional<std::string>& errorCode() const { return _errorCode; }
    bool renewalPending() const { return _renewalPending; }
    bool hasUnreadNotices() const { return _hasUnreadNotices; }
    const std::vector<Announcement>& announcements() const { return _announcements; }
    bool loadingPortalData() const { return _loadingPortalData; }
    const std::optional<std::string>& portalErrorCode() const { return _portalErrorCode; }
    bool loadingInvite() const { return _loadingInvite; }
    const std::optional<std::string>& inviteErrorCode() const { return _inviteErrorCode; }
    const std::optional<InviteOverview>& inviteOverview() const { return _inviteOverview; }
    const std::string& clientPlatform() const { return _clientPlatform; }
    const std::string& clientVersion() const { return _clientVersion; }
    bool bootstrapUpdatePrompt() const { return _bootstrapUpdatePrompt; }
    const std::optional<ClientUpdateInfo>& pendingUpdate() const { return _pendingUpdate; }
    const std::optional<ClientUpdateInfo>& cachedUpdateDownload() const { return _cachedUpdateDownload; }

    bool wantsConnection() const { return _wantsConnection; }
    bool reconnectSuspended() const { return _reconnectSuspended; }
    bool restartAfterNetworkLoss() const { return _restartAfterNetworkLoss; }
    std::uint64_t connectionGeneration() const { return _connectionGeneration; }
    std::uint64_t sessionGeneration() const { return _sessionGeneration; }
    bool disposed() const { return _disposed; }
    // A reconcile is scheduled.
    bool reconcilePending() const { return _reconnectTimer.isActive(); }

    // Derived values, computed per read at the injected clock's "now".
    Instant now() const { return _clock(); }
    // The colour class of a node's latency, as the window and the tray show it.
    NodeState nodeState(const std::string& nodeId) const { return orvanel::nodeState(_latencies, nodeId); }
    // The selected node when usable, else the first usable node; none when signed out, the
    // account is not active or no node is usable.
    std::optional<VlessNodeLease> selectedLease() const;
    bool isIdleForProbe() const;
    bool canTestLatencies() const;
    bool canTestNodeLatency() const;

    // The texts of the properties: enum member names; empty for an absent value.
    QString sessionKindName() const;
    QString statusName() const;
    QString routingModeName() const;
    QString captureModeName() const;
    QString selectedNodeIdText() const;
    QString pendingNodeIdText() const;
    QString errorCodeText() const;
    QString portalErrorCodeText() const;
    QString inviteErrorCodeText() const;
    QString clientPlatformText() const;
    QString clientVersionText() const;

signals:
    void changed();

private:
    friend class testing::SessionControllerTestAccess;
    using Body = std::function<QCoro::Task<void>()>;

    // What a node or routing switch moves to and what its rollback restores.
    struct SwitchPlan {
        bool node = true;  // false: a routing switch
        std::uint64_t generation = 0;
        VlessNodeLease lease;          // the lease to connect with
        RoutingMode routingMode{};     // the mode to connect with
        VlessNodeLease previousLease;  // node switch: what the rollback restores
        RoutingMode previousMode{};    // routing switch: what the rollback restores
        std::shared_ptr<bool> switched;
    };

    SessionController(std::shared_ptr<ControlPlaneRegistrationService> registrationService,
                      std::shared_ptr<ControlPlaneSessionService> sessionService,
                      std::shared_ptr<TunnelService> tunnelService, SessionControllerOptions options);
    void _subscribe();

    // --- Building blocks --------------------------------------------------------------
    void _notify();
    QCoro::Task<void> _runExclusive(Body body, bool preserveSession = false);
    QCoro::Task<void> _runOperation(std::string operation, Body body);
    void _resetSessionState();
    static bool _isConnectionFailure(const std::string& code);
    void _applyGuardedFailure(const std::exception_ptr& failure, bool preserveSession);
    void _releaseBusy();
    void _wakeBusyWaiter();
    QCoro::Task<void> _waitUntilNotBusy();
    void _adoptSnapshot(ClientSnapshot snapshot);
    QCoro::Task<void> _loadRememberedLogin();

    // --- Connection steps -------------------------------------------------------------
    QCoro::Task<void> _connectWith(CaptureMode captureMode, RoutingMode routingMode, VlessNodeLease lease);
    QCoro::Task<void> _sendConnect(CaptureMode captureMode, RoutingMode routingMode, VlessNodeLease lease);
    QCoro::Task<void> _waitUntilNoConnect();
    void _beginReconcileRun();
    void _endReconcileRun();
    QCoro::Task<void> _waitUntilNoReconcileRun();
    // A connect asked for while a reconcile or repair runs waits for it; true when a connect
    // is still wanted (nothing superseded it and the connection is not up).
    QCoro::Task<bool> _connectWantedAfterReconcile();
    QCoro::Task<void> _repairTunnel();
    QCoro::Task<bool> _repairWithin(std::chrono::milliseconds limit);
    QCoro::Task<void> _repairQuietly();
    QCoro::Task<void> _stopForSessionChange();
    QCoro::Task<void> _guardedDisconnect();
    QCoro::Task<void> _disconnectBody();
    QCoro::Task<void> _guardedConnect(VlessNodeLease lease);
    QCoro::Task<void> _guardedRetry(VlessNodeLease lease);
    QCoro::Task<void> _retryBody(VlessNodeLease lease);
    QCoro::Task<void> _guardedCaptureSwitch(CaptureMode mode);
    QCoro::Task<void> _captureSwitchBody(CaptureMode mode);
    QCoro::Task<void> _switchBody(SwitchPlan plan);
    QCoro::Task<void> _rollbackSwitch(SwitchPlan plan, std::shared_ptr<const AppFailure> failure);
    QCoro::Task<void> _verifyEngine();
    void _scheduleReconcile(std::chrono::milliseconds delay);
    void _cancelReconcile();
    QCoro::Task<void> _reconcile();
    QCoro::Task<void> _reconcileSteps(std::uint64_t generation);
    void _onConnectionStatus(ConnectionStatus status);
    void _handleSystemEvent(SystemEvent event);
    QCoro::Task<void> _initCaptureMode();
    std::string _failureCode(const std::exception_ptr& failure) const;

    // --- Account steps ----------------------------------------------------------------
    QCoro::Task<void> _signInBody(std::string email, std::string password);
    QCoro::Task<void> _signOutBody();
    QCoro::Task<void> _rememberLogin(RememberedLogin login);
    void _clearSession();
    QCoro::Task<void> _reloadUpdateCache();
    QCoro::Task<void> _openPortal(Body fallback, std::string redirect);
    QCoro::Task<void> _openQuickLogin(std::string redirect);
    QCoro::Task<void> _openPlansBody();
    QCoro::Task<void> _withinPortalTimeout(Body step);
    QCoro::Task<void> _loadInvite(std::function<QCoro::Task<InviteOverview>()> loader);
    QCoro::Task<std::string> _requestInviteUri(std::string code);
    QCoro::Task<void> _probeWorker(std::vector<VlessNodeLease> nodes,
                                   std::shared_ptr<const ClientSnapshot> snapshot, std::uint64_t generation,
                                   std::shared_ptr<std::size_t> next);
    bool isCurrentProbe(const std::shared_ptr<const ClientSnapshot>& snapshot,
                        std::uint64_t generation) const;

    std::shared_ptr<ControlPlaneSessionService> _sessionService;
    std::shared_ptr<TunnelService> _tunnelService;
    std::shared_ptr<ControlPlaneRegistrationService> _registrationService;
    std::shared_ptr<NoticeStateStore> _noticeStateStore;
    std::shared_ptr<const LoginCredentialStore> _loginCredentialStore;
    std::shared_ptr<const PublicStateStorage> _preferenceStorage;
    std::shared_ptr<const WindowsUpdateDownloadCache> _windowsUpdateDownloadCache;
    std::shared_ptr<LocalDiagnosticService> _diagnosticService;
    std::shared_ptr<SystemEventService> _systemEventService;
    std::string _clientPlatform;
    std::string _clientVersion;
    Clock _clock;
    MonotonicClock _monotonicClock;
    SessionControllerTimings _timings;

    Subscription _connectionSubscription;
    Subscription _systemEventSubscription;
    // The single pending reconcile: restarted to schedule, stopped to cancel.
    QTimer _reconnectTimer;
    std::optional<std::chrono::steady_clock::time_point> _lastReconnectAttemptAt;
    bool _disposed = false;
    bool _wantsConnection = false;
    bool _reconnectSuspended = false;
    bool _restartAfterNetworkLoss = false;
    std::uint64_t _connectionGeneration = 0;
    std::uint64_t _sessionGeneration = 0;
    std::uint64_t _probeSessionGeneration = 0;
    int _activeProbeRuns = 0;
    bool _rememberedLoginLoaded = false;
    std::shared_ptr<const ClientSnapshot> _snapshot;
    std::optional<RememberedLogin> _rememberedLogin;
    std::optional<SessionKind> _sessionKind;
    std::optional<std::string> _selectedNodeId;
    std::optional<std::string> _pendingNodeId;
    RoutingMode _routingMode = RoutingMode::rule;
    CaptureMode _captureMode = CaptureMode::systemProxy;
    ConnectionStatus _status = ConnectionStatus::disconnected;
    bool _busy = false;
    bool _loggingOut = false;
    bool _refreshingSnapshot = false;
    bool _testingLatencies = false;
    std::set<std::string> _probingNodeIds;
    bool _loadingPortalData = false;
    bool _loadingInvite = false;
    bool _hasUnreadNotices = false;
    bool _renewalPending = false;
    bool _initializing = false;
    bool _networkUnavailable = false;
    bool _reconciling = false;
    bool _operationRunning = false;
    bool _stopping = false;
    bool _repairRequired = false;
    std::optional<std::string> _errorCode;
    std::optional<std::string> _inviteErrorCode;
    std::optional<std::string> _portalErrorCode;
    std::map<std::string, std::optional<ProbeDuration>> _latencies;
    std::map<std::string, std::string> _inviteUris;
    std::map<std::string, SharedTask<std::string>> _pendingInviteUris;
    std::optional<std::string> _cachedInviteCode;
    bool _inviteLoadAttempted = false;
    std::vector<Announcement> _announcements;
    std::optional<ClientUpdateInfo> _pendingUpdate;
    std::optional<ClientUpdateInfo> _cachedUpdateDownload;
    bool _bootstrapUpdatePrompt = false;
    std::optional<InviteOverview> _inviteOverview;

    // Settled when `busy` turns false; a disconnect the user asked for waits on it.
    std::optional<Completion<void>> _busyReleased;
    // Connects sent and not yet ended; settled when the last one ends.
    int _connectsInFlight = 0;
    std::optional<Completion<void>> _connectsEnded;
    // Reconciles and repairs under way (`reconciling` alone does not say so: a "connected"
    // event clears it while the run still ends its steps); settled when the last one ends.
    int _reconcileRuns = 0;
    std::optional<Completion<void>> _reconcileRunsEnded;
    // The repair in flight, joined by every later request until it ends.
    SharedTask<void> _repairInFlight;
};

}  // namespace orvanel
