/*
 * Connects the application's channels to the system proxy, TUN capture, protected storage and
 * system events, and keeps the shared connection flags that the status stream reports. Connect,
 * disconnect and repair run one at a time on a worker thread. _startOperation sets the busy flag
 * and transition text, the worker does the blocking work, and its outcome returns through the UI
 * task queue to _completeConnect or _completeDisconnect, which clear the flag and answer. A
 * housekeeping timer watches for a TUN or proxy core that ended on its own and for network
 * changes. Window messages are dispatched to the tray hooks, timers and power events.
 */
#include "host/core/native_host.h"

#include <exception>

namespace orvanel::host {
namespace {

// 4 MiB: a "connect" whose runtime configuration is larger is refused before any worker starts.
constexpr std::size_t kConfigurationMaxBytes = 4'194'304;
// Tray events are compared with the low 16 bits of lParam in HandleWindowMessage.
constexpr std::uint32_t kTrayContextMenu = 0x007B;
constexpr std::uint32_t kTrayRightButtonUp = 0x0205;
constexpr std::uint32_t kTrayLeftButtonUp = 0x0202;
constexpr std::uint32_t kTrayLeftDoubleClick = 0x0203;
// A stop the service answered without saying that its core is gone.
constexpr char kTunCoreNotStopped[] = "The TUN service did not stop its core.";

// Hooks are optional; an empty one is skipped.
void CallHook(const std::function<void()>& hook) {
    if (hook) hook();
}

}  // namespace

// Members are initialised in declaration order, so _timings must be declared before _snapshot and
// _systemProxy, which read it here.
NativeHost::NativeHost(engine::BinaryMessenger& messenger, os::UiLoop& loop, HostSystem& system,
                       HostPaths paths, HostTimings timings, TunCapture& tun, TrayHooks hooks)
    : _messenger(messenger),
      _loop(loop),
      _system(system),
      _tun(tun),
      _hooks(std::move(hooks)),
      _timings(timings),
      _snapshot(system, _timings.snapshotLockWait),
      _systemProxy(system, std::move(paths), _timings, _snapshot, _flags),
      _protectedStorage(system),
      _tasks(_flags.shuttingDown, [this] { _loop.Wake(); }),
      _prepareLink(std::make_shared<PrepareLink>()) {
    // The detached preparation thread reaches the host only through this link; the destructor
    // clears the pointer.
    _prepareLink->host = this;
    // Puts back proxy settings that an earlier run left behind; until a later restore works,
    // "status" answers "error".
    _flags.proxyRestoreFailed = !_snapshot.RestoreProxySnapshot().ok;
    // Channels are registered first, then the tray's channel and icon through the hooks, and the
    // periodic timer last.
    _registerChannels();
    CallHook(_hooks.registerMenuBar);
    CallHook(_hooks.addTrayIcon);
    _loop.StartTimer(kHousekeepingTimerId, _timings.housekeepingPeriod);
}

NativeHost::~NativeHost() {
    _flags.shuttingDown.exchange(true);
    {
        // A preparation still running finishes alone and reaches nothing of this object.
        std::lock_guard lock(_prepareLink->mutex);
        _prepareLink->host = nullptr;
    }
    // Pending "prepare" calls are dropped unanswered.
    _prepareReplies.clear();
    _loop.StopTimer(kHousekeepingTimerId);
    _loop.StopTimer(kQuitFallbackTimerId);
    CallHook(_hooks.removeTrayIcon);
    // The worker is joined before the proxy and the TUN core are stopped, so this cleanup never
    // runs alongside a connect or disconnect worker.
    if (_worker.joinable()) _worker.join();
    _runningReply.reset();
    // Stops the proxy, and the TUN core if one may still run, whatever the last operation left
    // behind.
    _systemProxy.StopSystemProxy();
    if (_flags.tunActive) _tun.TunDisconnect();
    _systemEventsSink.reset();
    _systemEventsChannel.reset();
    _protectedStorageChannel.reset();
    _vpnStatusSink.reset();
    _vpnStatusChannel.reset();
    _vpnChannel.reset();
    // Cleared last: tasks posted by the worker capture this and must not run after destruction.
    _tasks.Clear();
}

void NativeHost::_registerChannels() {
    _vpnChannel = std::make_unique<engine::MethodChannel>(_messenger, kVpnChannel);
    _vpnChannel->setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
        HandleVpnCall(call, std::move(result));
    });

    _vpnStatusChannel = std::make_unique<engine::EventChannel>(_messenger, kVpnStatusChannel);
    _vpnStatusChannel->setStreamHandler(
        {[this](const engine::Value&,
                std::unique_ptr<engine::EventSink> sink) -> std::optional<engine::ChannelError> {
             // A new listener gets the current status at once instead of waiting for the next
             // change.
             _vpnStatusSink = std::move(sink);
             SendVpnStatus(CurrentStatusText());
             return std::nullopt;
         },
         [this](const engine::Value&) -> std::optional<engine::ChannelError> {
             _vpnStatusSink.reset();
             return std::nullopt;
         }});

    _protectedStorageChannel = std::make_unique<engine::MethodChannel>(_messenger, kProtectedStorageChannel);
    _protectedStorageChannel->setMethodCallHandler(
        [this](const engine::MethodCall& call, engine::MethodResult result) {
            _protectedStorage.HandleProtectedStorageCall(call, std::move(result));
        });

    _systemEventsChannel = std::make_unique<engine::EventChannel>(_messenger, kSystemEventsChannel);
    _systemEventsChannel->setStreamHandler(
        {[this](const engine::Value&,
                std::unique_ptr<engine::EventSink> sink) -> std::optional<engine::ChannelError> {
             // Only stored; events are sent while a sink is present and are dropped otherwise.
             _systemEventsSink = std::move(sink);
             return std::nullopt;
         },
         [this](const engine::Value&) -> std::optional<engine::ChannelError> {
             _systemEventsSink.reset();
             return std::nullopt;
         }});
}

void NativeHost::PostToUiThread(UiTask task) {
    _tasks.Post(std::move(task));
}

void NativeHost::DrainUiTasks() {
    _tasks.Drain();
}

void NativeHost::HandleWindowMessage(const os::HostMessage& message) {
    if (message.message == os::kRunUiTasksMessage) {
        DrainUiTasks();
    } else if (message.message == os::kQuitConfirmedMessage ||
               (message.message == os::kTimerMessage && message.wParam == kQuitFallbackTimerId)) {
        // The confirmation message and the quit fallback timer both lead to the same quitNow hook.
        CallHook(_hooks.quitNow);
    } else if (message.message == os::kTimerMessage && message.wParam == kHousekeepingTimerId) {
        OnTimerTick();
    } else if (_hooks.taskbarCreatedMessage != 0 && message.message == _hooks.taskbarCreatedMessage) {
        // A taskbarCreatedMessage of 0 means unset and is never matched.
        CallHook(_hooks.readdTrayIcon);
    } else if (message.message == os::kTrayCallbackMessage) {
        // Only the low 16 bits of lParam carry the tray event.
        const auto event = static_cast<std::uint32_t>(message.lParam & 0xFFFF);
        if (event == kTrayContextMenu || event == kTrayRightButtonUp) {
            CallHook(_hooks.showTrayMenu);
        } else if (event == kTrayLeftButtonUp || event == kTrayLeftDoubleClick) {
            CallHook(_hooks.showMainWindow);
        }
    } else if (message.message == os::kCommandMessage) {
        // The command id is the low word of wParam.
        if (_hooks.onTrayCommand) _hooks.onTrayCommand(static_cast<std::uint16_t>(message.wParam & 0xFFFF));
    } else if (message.message == os::kPowerBroadcastMessage) {
        // Suspend is reported as "sleep"; any of the three resume notifications is reported as
        // "wake".
        if (message.wParam == os::kPowerSuspend) {
            SendSystemEvent("sleep");
        } else if (message.wParam == os::kPowerResumeCritical || message.wParam == os::kPowerResumeSuspend ||
                   message.wParam == os::kPowerResumeAutomatic) {
            SendSystemEvent("wake");
        }
    }
}

void NativeHost::OnTimerTick() {
    if (!_flags.operationInProgress && _flags.tunActive) {
        // Also while disconnected: a core left by a failed start or stop is asked after until
        // it is known to be gone. Unanswered (another client may hold the pipe's only
        // instance) is not "stopped": the core may still carry traffic, so tunActive stays for
        // the repair or disconnect that follows to stop it.
        const TunOutcome status = _tun.TunStatus();
        _trackTunCore(status.core);
        // exchange clears connected and sends "error" only on the first tick that finds the core
        // not running.
        if (status.core != TunCoreState::running && _flags.connected.exchange(false)) SendVpnStatus("error");
    }
    // A core that exited while no operation runs. The snapshot is restored, and the watchdog is
    // stopped only when that restore works, so it stays while the restore fails.
    if (!_flags.operationInProgress && _systemProxy.CoreHasExited()) {
        _flags.connected = false;
        const auto restored = _snapshot.RestoreProxySnapshot();
        if (restored.ok) _systemProxy.StopProxyWatchdog();
        _systemProxy.StopCoreProcess();
        // The user's proxy may still point at the dead core: "status" must say so.
        _flags.proxyRestoreFailed = !restored.ok;
        SendVpnStatus("error");
    }
    // The first tick only records the state. Later ticks send an event only on a change, so
    // nothing is sent at startup.
    const bool available = _system.isNetworkConnected();
    if (!_networkStateKnown) {
        _networkStateKnown = true;
        _networkAvailable = available;
    } else if (available != _networkAvailable) {
        _networkAvailable = available;
        SendSystemEvent(available ? "networkAvailable" : "networkUnavailable");
    }
}

void NativeHost::SendVpnStatus(const std::string& text) {
    if (_vpnStatusSink) _vpnStatusSink->success(engine::Value(text));
}

void NativeHost::SendSystemEvent(const std::string& text) {
    if (_systemEventsSink) _systemEventsSink->success(engine::Value(text));
}

std::string NativeHost::CurrentStatusText() const {
    // Order of precedence: a failed restore beats a transition, and a transition beats connected.
    if (_flags.proxyRestoreFailed) return "error";
    if (!_transition.empty()) return _transition;
    if (_flags.connected) return "connected";
    // Not connected, yet a TUN core that could not be stopped may still carry every connection.
    return _flags.tunActive ? "error" : "disconnected";
}

void NativeHost::HandleVpnCall(const engine::MethodCall& call, engine::MethodResult result) {
    if (call.method == "status") {
        result.success(engine::Value(CurrentStatusText()));
    } else if (call.method == "prepare") {
        _prepareTun(std::move(result));
    } else if (call.method == "connect") {
        const engine::Value* configuration = call.arguments.find("runtimeConfiguration");
        const engine::Value* captureMode = call.arguments.find("captureMode");
        const std::string* text = configuration != nullptr ? configuration->string() : nullptr;
        const std::string* mode = captureMode != nullptr ? captureMode->string() : nullptr;
        // A missing, empty or oversized configuration, or a missing or non-string mode, is refused
        // before the busy flag is touched.
        if (text == nullptr || text->empty() || text->size() > kConfigurationMaxBytes || mode == nullptr) {
            result.error("invalid_configuration", "Invalid runtime configuration.");
            return;
        }
        if (*mode != "systemProxy" && *mode != "tun") {
            result.error("invalid_configuration", "Unknown capture mode.");
            return;
        }
        // Shared between the busy check, the worker closure and the UI completion, so it is
        // answered once by whichever step ends the operation.
        auto reply = std::make_shared<engine::MethodResult>(std::move(result));
        const bool isTun = *mode == "tun";
        _startOperation(
            "connecting", reply,
            [this, document = *text, isTun, reply]() mutable {
                _runConnectWorker(document, isTun, std::move(reply));
            },
            "core_start_failed");
    } else if (call.method == "disconnect" || call.method == "repair") {
        // "repair" runs the same operation as "disconnect".
        auto reply = std::make_shared<engine::MethodResult>(std::move(result));
        _startOperation(
            "disconnecting", reply, [this, reply]() mutable { _runDisconnectWorker(std::move(reply)); },
            "system_proxy_failure");
    } else {
        result.notImplemented();
    }
}

void NativeHost::_prepareTun(engine::MethodResult result) {
    // The window keeps running while the user answers the elevation prompt; a "prepare" that
    // arrives meanwhile shares the running one's outcome, so the user sees one prompt.
    _prepareReplies.push_back(std::move(result));
    // Only the first waiting "prepare" starts a thread; later ones wait for its outcome.
    if (_prepareReplies.size() > 1) return;
    try {
        // The thread captures the link and the task by value, not this, so it may outlive the
        // host.
        std::thread thread = _system.startThread([link = _prepareLink, task = _tun.PrepareTask()] {
            bool ok = false;
            std::string message;
            try {
                ok = task(message);
            } catch (const std::exception& error) {
                message = error.what();
            } catch (...) {
                message = "Unexpected TUN service preparation failure.";
            }
            // Holding the lock while posting keeps the destructor from clearing host between the
            // check and the post.
            std::lock_guard lock(link->mutex);
            if (link->host != nullptr)
                link->host->PostToUiThread(
                    [host = link->host, ok, message] { host->_completePrepare(ok, message); });
        });
        // Detached and never joined; the cleared link is what keeps it away from a destroyed host.
        thread.detach();
    } catch (const std::exception& error) {
        // If no thread can be started, every waiting reply fails at once with the system's
        // message.
        _completePrepare(false, error.what());
    }
}

void NativeHost::_completePrepare(bool ok, const std::string& message) {
    // The list is emptied before answering, so the next "prepare" starts a new thread.
    auto replies = std::move(_prepareReplies);
    _prepareReplies.clear();
    for (auto& reply : replies) {
        if (ok) {
            reply.success();
        } else {
            reply.error("tun_prepare_failed", message);
        }
    }
}

void NativeHost::_startOperation(const std::string& transition, std::shared_ptr<engine::MethodResult> reply,
                                 std::function<void()> body, const char* failureCode) {
    // exchange tests and sets the busy flag in one step, so a second operation is refused until a
    // completion clears it.
    if (_flags.operationInProgress.exchange(true)) {
        reply->error("operation_in_progress", "Another proxy operation is still running.");
        return;
    }
    // The previous worker has finished but may not be joined yet; assigning to a joinable
    // std::thread would terminate the process.
    if (_worker.joinable()) _worker.join();
    _runningReply = reply;
    _transition = transition;
    SendVpnStatus(transition);
    try {
        // A thread that fails to start leaves _runningReply set to this reply until the next
        // operation replaces it.
        _worker = _system.startThread(std::move(body));
    } catch (const std::exception& error) {
        // No worker will complete this operation: end it here, as a failed one would end.
        _flags.operationInProgress.exchange(false);
        _transition.clear();
        SendVpnStatus("error");
        reply->error(failureCode, error.what());
    }
}

void NativeHost::_runConnectWorker(const std::string& configuration, bool isTun,
                                   std::shared_ptr<engine::MethodResult> reply) {
    bool ok = false;
    std::string code;
    std::string message;
    try {
        if (isTun) {
            // Switching to TUN stops the system proxy first and ignores its result.
            _systemProxy.StopSystemProxy();
            const TunOutcome started = _tun.TunConnect(configuration, _system.currentProcessId());
            // A refused start leaves the earlier core running, a failed one ends it, and one
            // whose answer was lost may have started a core: each is tracked as the outcome tells.
            _trackTunCore(started.core);
            ok = started.ok;
            if (ok) {
                _flags.tunActive = true;
                _flags.connected = true;
            } else {
                code = "core_start_failed";
                message = started.message;
            }
        } else if (_flags.tunActive && !_stopTunCore(message)) {
            // The TUN core may still capture all traffic: the proxy is not set up beside it.
            code = "core_start_failed";
        } else {
            const auto started = _systemProxy.StartSystemProxy(configuration);
            ok = started.ok;
            code = started.code;
            message = started.message;
        }
    } catch (const std::exception& error) {
        ok = false;
        code = "core_start_failed";
        message = error.what();
    } catch (...) {
        ok = false;
        code = "core_start_failed";
        message = "Unexpected native proxy startup failure.";
    }
    // Only the UI thread answers the reply and sends the status; the worker hands both over.
    PostToUiThread([this, reply = std::move(reply), ok, code = std::move(code),
                    message = std::move(message)] { _completeConnect(*reply, ok, code, message); });
}

void NativeHost::_runDisconnectWorker(std::shared_ptr<engine::MethodResult> reply) {
    bool ok = false;
    std::string message;
    try {
        const auto stopped = _systemProxy.StopSystemProxy();
        message = stopped.message;
        // A TUN core not known to be gone is stopped; while that fails, the operation fails
        // and the core stays tracked for the next repair.
        const bool tunOk = !_flags.tunActive || _stopTunCore(message);
        ok = stopped.ok && tunOk;
    } catch (const std::exception& error) {
        ok = false;
        message = error.what();
    } catch (...) {
        ok = false;
        message = "Unexpected native proxy cleanup failure.";
    }
    PostToUiThread([this, reply = std::move(reply), ok, message = std::move(message)] {
        _completeDisconnect(*reply, ok, message);
    });
}

void NativeHost::_trackTunCore(TunCoreState core) {
    // unknown counts as running, so a lost answer keeps the core tracked; any other state leaves
    // the flag unchanged.
    if (core == TunCoreState::running || core == TunCoreState::unknown) {
        _flags.tunActive = true;
    } else if (core == TunCoreState::stopped) {
        _flags.tunActive = false;
    }
}

// Returns true only once the core is known to be gone; message is written only on failure, with a
// fixed text when the service gave none.
bool NativeHost::_stopTunCore(std::string& message) {
    const TunOutcome stopped = _tun.TunDisconnect();
    _trackTunCore(stopped.core);
    if (!_flags.tunActive) return true;
    message = stopped.message.empty() ? kTunCoreNotStopped : stopped.message;
    return false;
}

void NativeHost::_completeConnect(engine::MethodResult& reply, bool ok, const std::string& code,
                                  const std::string& message) {
    // The busy flag and transition are cleared before the status is sent, so a "status" call
    // afterwards reports the outcome, not the transition.
    _flags.operationInProgress.exchange(false);
    _transition.clear();
    if (ok) {
        SendVpnStatus("connected");
        reply.success();
    } else {
        SendVpnStatus("error");
        // An empty code falls back to "core_start_failed".
        reply.error(code.empty() ? "core_start_failed" : code, message);
    }
}

void NativeHost::_completeDisconnect(engine::MethodResult& reply, bool ok, const std::string& message) {
    _flags.operationInProgress.exchange(false);
    _transition.clear();
    if (ok) {
        SendVpnStatus("disconnected");
        reply.success();
    } else {
        SendVpnStatus("error");
        // Every disconnect or repair failure carries this code, including a failed TUN stop.
        reply.error("system_proxy_failure", message);
    }
}

}  // namespace orvanel::host
