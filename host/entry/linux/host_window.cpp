#include "host/entry/linux/host_window.h"

#include <QEvent>
#include <QMetaObject>
#include <QScreen>

#include "host/core/window_placement.h"
#include "host/entry/linux/url_launcher_plugin.h"

namespace orvanel::host {

class HostWindow::CloseFilter final : public QObject {
public:
    explicit CloseFilter(HostWindow& owner) : _owner(owner) {}

protected:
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

void RegisterHostPlugins(engine::PluginRegistrar& registrar) {
    registrar.registerPlugin(kUrlLauncherPluginName, [](engine::BinaryMessenger& messenger) {
        return std::make_unique<UrlLauncherPlugin>(messenger);
    });
}

HostWindow::HostWindow(engine::EngineProject project) : _project(std::move(project)) {}

HostWindow::~HostWindow() {
    Destroy();
}

bool HostWindow::Create() {
    Destroy();
    _loop = os::CreateUiLoop([this](const os::HostMessage& message) {
        if (_nativeHost) _nativeHost->HandleWindowMessage(message);
    });
    _view = engine::EngineView::Create(_project);
    if (!_view) return false;
    _registerPlugins();
    _nativeHost = std::make_unique<NativeHost>(_view->hostMessenger(), *_loop, _system,
                                               HostPaths::OfRunningExecutable(), HostTimings{}, _tun);
    _closeFilter = std::make_unique<CloseFilter>(*this);
    _view->window().installEventFilter(_closeFilter.get());
    _place();
    return true;
}

void HostWindow::_registerPlugins() {
    RegisterHostPlugins(_view->registrar());
}

void HostWindow::_place() {
    QQuickWindow& window = _view->window();
    window.setTitle(QString::fromUtf8(kMainWindowTitle));
    window.setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Qt's geometry is the client area in logical units and the frame is the window
    // manager's: the placement scales nothing and adds no frame.
    const QRect available = window.screen() != nullptr ? window.screen()->availableGeometry() : QRect();
    PixelRect placement{0, 0, kMainWindowWidth, kMainWindowHeight};
    if (available.isValid()) {
        placement = ComputePlacement(
            96, PixelRect{},
            PixelRect{available.left(), available.top(), available.left() + available.width(),
                      available.top() + available.height()});
    }
    const QSize size(placement.width(), placement.height());
    window.setMinimumSize(size);
    window.setMaximumSize(size);
    window.setGeometry(placement.left, placement.top, size.width(), size.height());
}

bool HostWindow::_closeRequested() {
    // NativeHost has no close handshake yet: every close passes. When it gets
    // OnCloseRequested (the tray's quit confirmation), a true answer vetoes here.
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

void HostWindow::RequestClose() {
    if (!_view) return;
    QQuickWindow* window = &_view->window();
    QMetaObject::invokeMethod(
        window, [window] { window->close(); }, Qt::QueuedConnection);
}

int HostWindow::Run() {
    if (!_loop) return 1;
    _loop->Run();
    Destroy();
    return 0;
}

void HostWindow::Destroy() {
    _nativeHost.reset();
    if (_view) _view->channels().shutdownHost();
    if (_view && _closeFilter) _view->window().removeEventFilter(_closeFilter.get());
    _view.reset();
    _closeFilter.reset();
    _loop.reset();
}

}  // namespace orvanel::host
