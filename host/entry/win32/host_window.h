#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "engine/qt/engine_project.h"
#include "host/core/host_paths.h"
#include "host/core/host_system.h"
#include "host/core/host_timings.h"
#include "host/core/host_tray.h"
#include "host/core/native_host.h"
#include "host/core/tun_capture.h"
#include "host/core/window_placement.h"
#include "host/entry/win32/engine_view_win32.h"
#include "host/entry/win32/win32_window.h"
#include "host/os/win32/tray_win32.h"
#include "host/os/win32/window_ui_loop.h"

namespace orvanel::host {

inline constexpr wchar_t kMainWindowTitle[] = L"Orvanel";

// What the main window builds on. The system and the TUN capture must outlive the window.
struct HostWindowParts {
    HostSystem& system;
    TunCapture& tun;
    HostPaths paths;
    HostTimings timings;
    EngineViewFactory createView;
    // Registers the host's plug-ins with the view's registrar, in order.
    std::function<void(engine::PluginRegistrar& registrar)> registerPlugins;
};

// The main window: the engine's view as its only child, the host's plug-ins, and the
// NativeHost with the tray, which see every message first and may veto a close. Destroying
// the window tears down the NativeHost (the host's side: tray icon, worker, proxy), then the
// view. UI thread only.
class HostWindow final : public Win32Window {
public:
    HostWindow(engine::EngineProject project, HostWindowParts parts);
    ~HostWindow() override;

    NativeHost* nativeHost() { return _nativeHost.get(); }
    HostTray* tray() { return _tray.get(); }
    EngineViewWin32* view() { return _view.get(); }

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnWindowCreated() override;
    void OnWindowDestroyed() override;

private:
    void _destroyHost();

    engine::EngineProject _project;
    HostWindowParts _parts;
    std::unique_ptr<EngineViewWin32> _view;
    std::unique_ptr<os::win32::WindowUiLoop> _loop;
    std::unique_ptr<os::win32::Win32Tray> _trayIcon;
    std::unique_ptr<os::win32::Win32MainWindow> _windowOps;
    std::unique_ptr<HostTray> _tray;
    std::unique_ptr<NativeHost> _nativeHost;
};

// Fixes the frame and place of a created main window: no sizing frame and no maximise box,
// a client area of 800 by 600 logical units at the window's DPI, centred in (and shrunk to)
// the work area of its monitor. A monitor that cannot be read leaves the window where
// Create put it.
void PlaceMainWindow(HWND window);

}  // namespace orvanel::host
