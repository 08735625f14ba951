#pragma once

#include <QObject>
#include <memory>

#include "engine/qt/engine_project.h"
#include "engine/qt/engine_view.h"
#include "host/core/host_system.h"
#include "host/core/native_host.h"
#include "host/core/tun_capture.h"
#include "host/os/ui_loop.h"

namespace orvanel::host {

inline constexpr char kMainWindowTitle[] = "Orvanel";
inline constexpr char kTessalinePluginName[] = "TessalinePlugin";

// The main window on Linux: the engine view's window, titled "Orvanel", 800 by 600 logical
// units, not resizable, centred in its screen's available area, with the host's plug-ins
// and the NativeHost on the host's messenger. Closing it ends the loop. UI thread only;
// needs a QGuiApplication.
class HostWindow {
public:
    explicit HostWindow(engine::EngineProject project);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Builds the view (the application's entry runs), the plug-ins and the NativeHost, then
    // places the window; false when the view cannot be created. Does not show the window.
    bool Create();
    // The application's root item is in place: show the window.
    void Show();
    // Restores, shows and raises the window (a second start, the tray).
    void ShowAndRaise();
    // Asks for a close on a later turn, as the window's own close button does.
    void RequestClose();
    // Runs the loop until the window has been closed; then tears down. Returns 0.
    int Run();
    // NativeHost first (with it the host's side of the channels), then the view.
    void Destroy();

    QQuickWindow* window() { return _view ? &_view->window() : nullptr; }
    NativeHost* nativeHost() { return _nativeHost.get(); }

private:
    class CloseFilter;
    void _registerPlugins();
    void _place();
    bool _closeRequested();

    engine::EngineProject _project;
    std::unique_ptr<os::UiLoop> _loop;
    SystemHost _system;
    UnavailableTunCapture _tun;
    std::unique_ptr<engine::EngineView> _view;
    std::unique_ptr<NativeHost> _nativeHost;
    std::unique_ptr<QObject> _closeFilter;
};

// The plug-ins the host registers on the view, in order. Each registration adds one
// plug-in to the registrar; "TessalinePlugin" (the web view windows) comes first when it
// is linked, then the URL launcher.
void RegisterHostPlugins(engine::PluginRegistrar& registrar);

}  // namespace orvanel::host
