#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/binary_messenger.h"
#include "engine/core/event_channel.h"
#include "engine/core/method_channel.h"
#include "host/core/connection_flags.h"
#include "host/core/host_paths.h"
#include "host/core/host_system.h"
#include "host/core/host_timings.h"
#include "host/core/protected_storage.h"
#include "host/core/proxy_snapshot.h"
#include "host/core/system_proxy.h"
#include "host/core/tun_capture.h"
#include "host/core/ui_task_queue.h"
#include "host/os/host_message.h"
#include "host/os/ui_loop.h"

namespace orvanel::host {

inline constexpr char kVpnChannel[] = "kestravo.client/vpn";
inline constexpr char kVpnStatusChannel[] = "kestravo.client/vpn-status";
inline constexpr char kProtectedStorageChannel[] = "kestravo.client/protected-storage";
inline constexpr char kSystemEventsChannel[] = "kestravo.client/system-events";

inline constexpr std::uint32_t kHousekeepingTimerId = 20050;
inline constexpr std::uint32_t kQuitFallbackTimerId = 20051;

// What the tray and the quit handshake do with the messages the hub routes to them. Every
// hook may be empty; the hub then does nothing for that message.
struct TrayHooks {
    // Construction, with the other channels: serves "kestravo.client/menu_bar".
    std::function<void()> registerMenuBar;
    // Construction.
    std::function<void()> addTrayIcon;
    // The shell restarted ("TaskbarCreated"): the icon it showed is gone; add it again.
    std::function<void()> readdTrayIcon;
    // Destruction, before the worker is joined.
    std::function<void()> removeTrayIcon;
    std::function<void()> showTrayMenu;
    std::function<void()> showMainWindow;
    // The low 16 bits of a command message's wParam.
    std::function<void(std::uint16_t command)> onTrayCommand;
    // The quit-confirmed message, or the quit fallback timer.
    std::function<void()> quitNow;
    // The registered id of the shell's "TaskbarCreated" message; 0 for none.
    std::uint32_t taskbarCreatedMessage = 0;
};

// The native side of the application in the user-interface process: the channels
// "kestravo.client/vpn", "kestravo.client/vpn-status", "kestravo.client/protected-storage"
// and "kestravo.client/system-events" over the host's messenger, the connection flags, the
// single worker of connect, disconnect and repair, the task queue back to the UI thread,
// the message hub and the housekeeping tick.
//
// Everything runs on the UI thread except the worker, which hands its completion back
// through PostToUiThread; the channel objects, sinks and method results are used on the UI
// thread only. The messenger, loop, system and TUN capture must outlive the object.
class NativeHost {
public:
    NativeHost(engine::BinaryMessenger& messenger, os::UiLoop& loop, HostSystem& system, HostPaths paths,
               HostTimings timings, TunCapture& tun, TrayHooks hooks = {});
    ~NativeHost();
    NativeHost(const NativeHost&) = delete;
    NativeHost& operator=(const NativeHost&) = delete;

    // Any thread: queues `task` for the UI thread, or drops it once destruction has begun.
    void PostToUiThread(UiTask task);
    // UI thread: runs every queued task.
    void DrainUiTasks();
    // UI thread: every message of the window or loop; never consumes one. The housekeeping
    // timer runs the tick, the quit fallback timer only quits; other timers do nothing.
    void HandleWindowMessage(const os::HostMessage& message);
    // UI thread: liveness of the TUN session and the core, then the network state.
    void OnTimerTick();
    // UI thread: the handler of "kestravo.client/vpn" ("status", "prepare", "connect",
    // "disconnect", "repair"); connect, disconnect and repair answer from their completion.
    void HandleVpnCall(const engine::MethodCall& call, engine::MethodResult result);

    void SendVpnStatus(const std::string& text);
    void SendSystemEvent(const std::string& text);
    // "error" while a restore failed, else the running transition, else "connected" when
    // connected, else "error" while a TUN core may still run, else "disconnected".
    std::string CurrentStatusText() const;

    const ConnectionFlags& flags() const { return _flags; }
    SystemProxyCapture& systemProxy() { return _systemProxy; }
    ProxySnapshot& proxySnapshot() { return _snapshot; }

private:
    void _registerChannels();
    void _startOperation(const std::string& transition, std::shared_ptr<engine::MethodResult> reply,
                         std::function<void()> body, const char* failureCode);
    void _runConnectWorker(const std::string& configuration, bool isTun,
                           std::shared_ptr<engine::MethodResult> reply);
    void _runDisconnectWorker(std::shared_ptr<engine::MethodResult> reply);
    // tunActive after an exchange with the TUN service: set while its core may run, cleared
    // only when it is known not to.
    void _trackTunCore(TunCoreState core);
    // Stops the TUN core; false with the message while it is not known to be gone.
    bool _stopTunCore(std::string& message);
    void _completeConnect(engine::MethodResult& reply, bool ok, const std::string& code,
                          const std::string& message);
    void _completeDisconnect(engine::MethodResult& reply, bool ok, const std::string& message);
    void _prepareTun(engine::MethodResult result);
    void _completePrepare(bool ok, const std::string& message);

    engine::BinaryMessenger& _messenger;
    os::UiLoop& _loop;
    HostSystem& _system;
    TunCapture& _tun;
    TrayHooks _hooks;
    HostTimings _timings;
    ConnectionFlags _flags;
    ProxySnapshot _snapshot;
    SystemProxyCapture _systemProxy;
    ProtectedStorage _protectedStorage;
    UiTaskQueue _tasks;

    bool _networkStateKnown = false;
    bool _networkAvailable = false;
    std::string _transition;
    std::thread _worker;
    // The reply of the running or last operation. Held here too, so that a completion
    // dropped on the worker never releases the last owner there.
    std::shared_ptr<engine::MethodResult> _runningReply;
    // "prepare" calls waiting for the one preparation that runs (UI thread only), and the
    // link through which its thread reaches the task queue while this object exists.
    struct PrepareLink {
        std::mutex mutex;
        NativeHost* host = nullptr;
    };
    std::vector<engine::MethodResult> _prepareReplies;
    std::shared_ptr<PrepareLink> _prepareLink;

    std::unique_ptr<engine::MethodChannel> _vpnChannel;
    std::unique_ptr<engine::EventChannel> _vpnStatusChannel;
    std::unique_ptr<engine::EventSink> _vpnStatusSink;
    std::unique_ptr<engine::MethodChannel> _protectedStorageChannel;
    std::unique_ptr<engine::EventChannel> _systemEventsChannel;
    std::unique_ptr<engine::EventSink> _systemEventsSink;
};

}  // namespace orvanel::host
