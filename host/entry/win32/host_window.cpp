#include "host/entry/win32/host_window.h"

#include "host/core/window_placement.h"

namespace orvanel::host {

HostWindow::HostWindow(engine::EngineProject project, HostWindowParts parts)
    : _project(std::move(project)), _parts(std::move(parts)) {}

HostWindow::~HostWindow() {
    _destroyHost();
}

bool HostWindow::OnWindowCreated() {
    if (!Win32Window::OnWindowCreated()) return false;
    // An earlier view goes with everything built on it (Create has normally seen to that).
    _destroyHost();
    const RECT client = GetClientArea();
    if (_parts.createView) {
        _view = _parts.createView(client.right - client.left, client.bottom - client.top, _project);
    }
    if (!_view || _view->Window() == nullptr) return false;
    if (_parts.registerPlugins) _parts.registerPlugins(_view->Registrar());

    const HWND window = GetHandle();
    _loop = std::make_unique<os::win32::WindowUiLoop>(window);
    _trayIcon = std::make_unique<os::win32::Win32Tray>(window);
    _windowOps = std::make_unique<os::win32::Win32MainWindow>(window);
    _tray =
        std::make_unique<HostTray>(_view->HostMessenger(), *_loop, *_trayIcon, *_windowOps, _parts.timings);
    TrayHooks hooks = _tray->Hooks();
    hooks.taskbarCreatedMessage = ::RegisterWindowMessageW(L"TaskbarCreated");
    _nativeHost = std::make_unique<NativeHost>(_view->HostMessenger(), *_loop, _parts.system, _parts.paths,
                                               _parts.timings, _parts.tun, std::move(hooks));
    SetChildContent(_view->Window());
    // The window appears together with its first drawn frame.
    _view->RunAfterNextFrame([this] { Show(); });
    _view->ForceRedraw();
    return true;
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The hub runs the tick itself, for the housekeeping timer only: the window's other
    // timers (the quit fallback, the engine's own) would run the liveness checks and the
    // network poll more often.
    if (_nativeHost) {
        _nativeHost->HandleWindowMessage(
            os::HostMessage{message, static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam)});
    }
    if (_view) {
        if (const auto result = _view->HandleTopLevelMessage(window, message, wParam, lParam)) return *result;
    }
    switch (message) {
        case WM_CLOSE:
            if (_nativeHost && _tray && _tray->OnCloseRequested()) return 0;
            break;
        case WM_FONTCHANGE:
            if (_view) _view->ReloadSystemFonts();
            break;
        default:
            break;
    }
    return Win32Window::HandleMessage(window, message, wParam, lParam);
}

void HostWindow::OnWindowDestroyed() {
    _destroyHost();
}

void HostWindow::_destroyHost() {
    // The NativeHost removes the tray icon through the tray, so the tray outlives it; the
    // view (with it the host's side of the channels) goes last.
    _nativeHost.reset();
    _tray.reset();
    _windowOps.reset();
    _trayIcon.reset();
    _loop.reset();
    _view.reset();
}

void PlaceMainWindow(HWND window) {
    const LONG_PTR style =
        ::GetWindowLongPtrW(window, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    ::SetWindowLongPtrW(window, GWL_STYLE, style);
    const UINT dpi = ::GetDpiForWindow(window);
    // What the new style adds around a client area: the adjustment of the empty rectangle.
    RECT frame{0, 0, 0, 0};
    ::AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(style), FALSE,
                               static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const RECT& work = monitor.rcWork;
    const PixelRect placement =
        ComputePlacement(static_cast<int>(dpi), PixelRect{frame.left, frame.top, frame.right, frame.bottom},
                         PixelRect{work.left, work.top, work.right, work.bottom});
    ::SetWindowPos(window, nullptr, placement.left, placement.top, placement.width(), placement.height(),
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace orvanel::host
