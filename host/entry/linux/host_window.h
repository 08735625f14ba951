#pragma once

#include <QObject>
#include <memory>

#include "engine/qt/engine_project.h"
#include "engine/qt/engine_view.h"
#include "host/core/host_system.h"
#include "host/core/host_tray.h"
#include "host/core/native_host.h"
#include "host/os/linux/tray_qt.h"
#include "host/os/ui_loop.h"
#include "host/tun/system_tun_capture.h"

namespace orvanel::host {

inline constexpr char kMainWindowTitle[] = "Orvanel";
inline constexpr char kTessalinePluginName[] = "TessalinePlugin";
// The web view windows' library, loaded by the plug-in on first use from the data directory.
inline constexpr char kTessalineWebEngineLibrary[] = "libtessaline_webengine.so";

// The main window on Linux: the engine view's window, titled "Orvanel", 800 by 600 logical
// units, not resizable, centred in its screen's available area, with the host's plug-ins
// and the NativeHost on the host's messenger, with the tray. Every close request (its close
// button, the tray's quit) goes through the tray's quit handshake first: the application
// may disconnect before the close that passes ends the loop. UI thread only; needs a
// QApplication (the tray icon is a widget).
class HostWindow {
public:
    explicit HostWindow(engine::EngineProject project);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Builds the view (the application's entry runs), the plug-ins, the tray and the
    // NativeHost, then places the window; false when the view cannot be created. Does not
    // show the window.
    bool Create();
    // The application's root item is in place: show the window.
    void Show();
    // Restores, shows and raises the window (a second start, the tray).
    void ShowAndRaise();
    // Asks for a close on a later turn, as the window's own close button does.
    void RequestClose();
    // Runs the loop until the window has been closed; then tears down. Returns 0.
    int Run();
    // NativeHost first (it removes the tray icon), the tray, the host's side of the
    // channels, then the view.
    void Destroy();

    QQuickWindow* window() { return _view ? &_view->window() : nullptr; }
    NativeHost* nativeHost() { return _nativeHost.get(); }
    HostTray* tray() { return _hostTray.get(); }

private:
    class CloseFilter;
    class WindowOps;
    void _registerPlugins();
    void _place();
    bool _closeRequested();

    engine::EngineProject _project;
    std::unique_ptr<os::UiLoop> _loop;
    SystemHost _system;
    tun::SystemTunCapture _tun;
    std::unique_ptr<engine::EngineView> _view;
    std::unique_ptr<MainWindowOps> _windowOps;
    std::unique_ptr<os::linux_qt::QtTray> _qtTray;
    std::unique_ptr<HostTray> _hostTray;
    std::unique_ptr<NativeHost> _nativeHost;
    std::unique_ptr<QObject> _closeFilter;
};

// The plug-ins the host registers on the view, in order: "TessalinePlugin" (the web view
// windows, their library loaded from `dataDirectory` on first use), then the URL launcher.
void RegisterHostPlugins(engine::PluginRegistrar& registrar, const std::string& dataDirectory);

}  // namespace orvanel::host
