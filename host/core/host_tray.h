#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/binary_messenger.h"
#include "engine/core/method_channel.h"
#include "host/core/host_timings.h"
#include "host/core/native_host.h"
#include "host/core/tray_menu.h"
#include "host/os/host_message.h"
#include "host/os/tray.h"
#include "host/os/ui_loop.h"

namespace orvanel::host {

inline constexpr char kMenuBarChannel[] = "kestravo.client/menu_bar";
// WM_CLOSE: the close request the quit posts to the main window.
inline constexpr std::uint32_t kCloseMessage = 0x0010;

using os::MainWindowOps;
using os::Tray;

// The host's tray: the menu state the application pushes on "kestravo.client/menu_bar",
// the icon and its menu, the menu's commands back to the application, and the quit
// handshake that lets the application disconnect before the window closes.
//
// Quit: the first close request (window close button, system menu, the tray's quit) asks
// the application to "prepareToQuit" and is vetoed; any answer, or the fallback timer,
// confirms the quit, which posts one close request that then passes. There is no way back.
//
// UI thread only. The messenger, loop, tray and window must outlive the object; NativeHost
// reaches it through Hooks() and registers the channel at its construction.
class HostTray {
public:
    HostTray(engine::BinaryMessenger& messenger, os::UiLoop& loop, Tray& tray, MainWindowOps& window,
             HostTimings timings);
    ~HostTray();
    HostTray(const HostTray&) = delete;
    HostTray& operator=(const HostTray&) = delete;

    // The hooks NativeHost calls; taskbarCreatedMessage is the caller's to fill.
    TrayHooks Hooks();

    void RegisterMenuBarChannel();
    void HandleMenuBarCall(const engine::MethodCall& call, engine::MethodResult result);
    void InvokeMenuBar(const std::string& method, const engine::Value& arguments = {});

    void AddTrayIcon();
    // After the shell restarted: the old icon went with it, so a failed add leaves none.
    void ReaddTrayIcon();
    void RemoveTrayIcon();
    void ShowTrayMenu();
    void ShowMainWindow();
    void OnTrayCommand(std::uint32_t id);

    // True when the close must be vetoed.
    bool OnCloseRequested();
    void QuitNow();
    void PostQuitConfirmed();

    const TrayState& state() const { return _state; }
    bool trayIconAdded() const { return _trayIconAdded; }
    bool quitRequested() const { return _quitRequested; }
    bool quitConfirmed() const { return _quitConfirmed; }

private:
    engine::BinaryMessenger& _messenger;
    os::UiLoop& _loop;
    Tray& _tray;
    MainWindowOps& _window;
    HostTimings _timings;
    TrayState _state;
    bool _trayIconAdded = false;
    bool _quitRequested = false;
    bool _quitConfirmed = false;
    std::unique_ptr<engine::MethodChannel> _menuBarChannel;
    // Answers of "prepareToQuit" that arrive after destruction find it expired.
    std::shared_ptr<HostTray*> _self = std::make_shared<HostTray*>(this);
};

}  // namespace orvanel::host
