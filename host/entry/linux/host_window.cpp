/*
 * Builds the Linux host around a Qt Quick engine view. Create makes the UI loop, the view and its
 * plugins, the tray, HostTray and NativeHost, installs a close filter and sizes the window; Run
 * drives the loop and then tears everything down. HostTray decides whether a close proceeds,
 * NativeHost receives window messages, and WindowOps lets the tray act on the Qt window. Destroy
 * runs before each Create and after Run.
 */
#include "host/entry/linux/host_window.h"

#include <QEvent>
#include <QMetaObject>
#include <QScreen>

#include "host/core/tray_menu.h"
#include "host/core/window_placement.h"
#include "host/entry/linux/url_launcher_plugin.h"
#include "tessaline/plugin/tessaline_plugin.h"

namespace orvanel::host {

class HostWindow::CloseFilter final : public QObject {
public:
    explicit CloseFilter(HostWindow& owner) : _owner(owner) {}

protected:
    // Only Close events are handled: a vetoed close is ignored and swallowed, and an allowed one
    // passes on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
        if (!_owner._closeRequested()) {
            event->ignore();
            return true;
        }
        return false;
    }

private:
    HostWindow& _owner;
};

// The tray's operations on the main window. A posted message is handled on a later turn:
// the close request as the window's own close, anything else by NativeHost.
class HostWindow::WindowOps final : public MainWindowOps {
public:
    explicit WindowOps(HostWindow& owner) : _owner(owner) {}

    bool IsMinimized() const override {
        QQuickWindow* window = _owner.window();
        return window != nullptr && (window->windowStates() & Qt::WindowMinimized);
    }
    void Restore() override {
        if (QQuickWindow* window = _owner.window()) window->showNormal();
    }
    void Show() override {
        if (QQuickWindow* window = _owner.window()) window->show();
    }
    void BringToForeground() override {
        if (QQuickWindow* window = _owner.window()) {
            window->raise();
            window->requestActivate();
        }
    }
    // Queued on the window, so the message is handled on a later turn. The close message closes
    // the window itself, which sends it through the close filter.
    void Post(const os::HostMessage& message) override {
        QQuickWindow* window = _owner.window();
        if (window == nullptr) return;
        HostWindow* owner = &_owner;
        QMetaObject::invokeMethod(
            window,
            [owner, message] {
                if (message.message == kCloseMessage) {
                    if (QQuickWindow* target = owner->window()) target->close();
                } else if (owner->_nativeHost) {
                    owner->_nativeHost->HandleWindowMessage(message);
                }
            },
            Qt::QueuedConnection);
    }

private:
    HostWindow& _owner;
};

// The web-engine backend library is looked up inside the data directory.
void RegisterHostPlugins(engine::PluginRegistrar& registrar, const std::string& dataDirectory) {
    const QString webEngineLibrary =
        QString::fromStdString(dataDirectory) + QLatin1Char('/') + QLatin1String(kTessalineWebEngineLibrary);
    registrar.registerPlugin(
        kTessalinePluginName,
        tessaline::plugin::tessalinePluginFactory(tessaline::plugin::backendLibraryLoader(webEngineLibrary)));
    registrar.registerPlugin(kUrlLauncherPluginName, [](engine::BinaryMessenger& messenger) {
        return std::make_unique<UrlLauncherPlugin>(messenger);
    });
}

HostWindow::HostWindow(engine::EngineProject project) : _project(std::move(project)) {}

HostWindow::~HostWindow() {
    Destroy();
}

bool HostWindow::Create() {
    // Clears any earlier instance first, so Create can run again.
    Destroy();
    _loop = os::CreateUiLoop([this](const os::HostMessage& message) {
        if (_nativeHost) _nativeHost->HandleWindowMessage(message);
    });
    _view = engine::EngineView::Create(_project);
    if (!_view) return false;
    _registerPlugins();
    _windowOps = std::make_unique<WindowOps>(*this);
    // QtTray is built before HostTray, so its callbacks check _hostTray. NativeHost takes
    // HostTray's hooks, so HostTray must exist first.
    _qtTray = std::make_unique<os::linux_qt::QtTray>(os::linux_qt::QtTray::Callbacks{
        [this] { return _hostTray ? BuildTrayMenu(_hostTray->state()) : std::vector<MenuItem>{}; },
        [this](std::uint32_t id) {
            if (_hostTray) _hostTray->OnTrayCommand(id);
        },
        [this] {
            if (_hostTray) _hostTray->ShowMainWindow();
        }});
    _hostTray =
        std::make_unique<HostTray>(_view->hostMessenger(), *_loop, *_qtTray, *_windowOps, HostTimings{});
    _nativeHost = std::make_unique<NativeHost>(_view->hostMessenger(), *_loop, _system,
                                               HostPaths::OfRunningExecutable(), HostTimings{}, _tun,
                                               _hostTray->Hooks());
    _closeFilter = std::make_unique<CloseFilter>(*this);
    _view->window().installEventFilter(_closeFilter.get());
    _place();
    return true;
}

void HostWindow::_registerPlugins() {
    RegisterHostPlugins(_view->registrar(), _project.dataDirectory);
}

void HostWindow::_place() {
    QQuickWindow& window = _view->window();
    window.setTitle(QString::fromUtf8(kMainWindowTitle));
    window.setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Qt's geometry is the client area in logical units and the frame is the window
    // manager's: the placement scales nothing and adds no frame.
    const QRect available = window.screen() != nullptr ? window.screen()->availableGeometry() : QRect();
    // Without a valid screen the window gets 800 by 600 at the origin.
    PixelRect placement{0, 0, kMainWindowWidth, kMainWindowHeight};
    if (available.isValid()) {
        placement = ComputePlacement(
            96, PixelRect{},
            PixelRect{available.left(), available.top(), available.left() + available.width(),
                      available.top() + available.height()});
    }
    const QSize size(placement.width(), placement.height());
    // Equal minimum and maximum sizes fix the window's size.
    window.setMinimumSize(size);
    window.setMaximumSize(size);
    window.setGeometry(placement.left, placement.top, size.width(), size.height());
}

bool HostWindow::_closeRequested() {
    // The first request asks the application to get ready and is vetoed; the close the
    // confirmed quit posts passes and ends the loop.
    if (_hostTray && _hostTray->OnCloseRequested()) return false;
    // An allowed close ends the loop with 0, after which Run tears everything down.
    if (_loop) _loop->Quit(0);
    return true;
}

void HostWindow::Show() {
    if (_view) _view->window().show();
}

void HostWindow::ShowAndRaise() {
    if (!_view) return;
    QQuickWindow& window = _view->window();
    window.showNormal();
    window.raise();
    window.requestActivate();
}

// Queued, so the close happens later and passes through the close filter like any other close.
void HostWindow::RequestClose() {
    if (!_view) return;
    QQuickWindow* window = &_view->window();
    QMetaObject::invokeMethod(
        window, [window] { window->close(); }, Qt::QueuedConnection);
}

// Returns 1 when there is no loop to run.
int HostWindow::Run() {
    if (!_loop) return 1;
    _loop->Run();
    Destroy();
    return 0;
}

// NativeHost and HostTray were given the view's messenger and the loop, so they go before both.
// The host channels are shut down and the filter removed while the view still exists, and the loop
// goes last.
void HostWindow::Destroy() {
    _nativeHost.reset();
    _hostTray.reset();
    _qtTray.reset();
    _windowOps.reset();
    if (_view) _view->channels().shutdownHost();
    if (_view && _closeFilter) _view->window().removeEventFilter(_closeFilter.get());
    _view.reset();
    _closeFilter.reset();
    _loop.reset();
}

}  // namespace orvanel::host
