/*
 * Implements a DPI-aware top-level window. Create registers the window class once, scales the
 * logical position and size to the nearest monitor's DPI, and passes `this` to the system.
 * WindowProcedure stores that pointer on WM_NCCREATE and then forwards each later message to the
 * virtual HandleMessage. Two statics are shared by every object: a count of live objects and
 * whether the class is registered. Destroy unregisters the class only when the count is zero.
 */
#include "host/entry/win32/win32_window.h"

#include <dwmapi.h>

namespace orvanel::host {
namespace {

// The DPI of the monitor nearest to `point`, from the system's per-monitor query where the
// system has it (Windows 8.1 and later), else the system DPI.
UINT MonitorDpi(POINT point) {
    using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    // MONITOR_DEFAULTTONEAREST always yields a monitor, even for a point off every screen.
    const HMONITOR monitor = ::MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    // Loaded at run time, so a system without Shcore.dll or its export falls back to the system
    // DPI.
    if (const HMODULE shcore = ::LoadLibraryW(L"Shcore.dll")) {
        UINT dpi = 0;
        UINT unused = 0;
        const auto query = reinterpret_cast<GetDpiForMonitorFunction>(
            reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")));
        // 0: the effective DPI.
        const bool known = query != nullptr && SUCCEEDED(query(monitor, 0, &dpi, &unused)) && dpi != 0;
        ::FreeLibrary(shcore);
        // The DPI was copied out before the library was freed, so returning it is fine here.
        if (known) return dpi;
    }
    const HDC screen = ::GetDC(nullptr);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr) ::ReleaseDC(nullptr, screen);
    // A zero or failed reading gives the default of 96.
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

void EnableNonClientScaling(HWND window) {
    using EnableFunction = BOOL(WINAPI*)(HWND);
    // Loaded at run time, since systems without this export still start; it is called from
    // WM_NCCREATE below.
    const HMODULE user32 = ::LoadLibraryW(L"User32.dll");
    if (user32 == nullptr) return;
    if (const auto enable = reinterpret_cast<EnableFunction>(
            reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")))) {
        enable(window);
    }
    ::FreeLibrary(user32);
}

}  // namespace

// Counts live objects rather than open windows: the constructor adds one and the destructor takes
// one away.
int Win32Window::_activeWindowCount = 0;
bool Win32Window::_classRegistered = false;

Win32Window::Win32Window() {
    ++_activeWindowCount;
}

Win32Window::~Win32Window() {
    // The count drops before Destroy, so the last object's Destroy sees zero and can unregister
    // the class. Inside a destructor, OnWindowDestroyed resolves to this class's empty version,
    // because the derived part is already gone.
    --_activeWindowCount;
    Destroy();
}

bool Win32Window::_registerClass() {
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Win32Window::WindowProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    // Resource 101 of the executable itself; if it is absent, the window gets no icon of its own.
    windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kApplicationIconResource));
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kHostWindowClass;
    return ::RegisterClassW(&windowClass) != 0;
}

bool Win32Window::Create(const std::wstring& title, Point origin, Size size) {
    // Any earlier window of this object is destroyed first, so that one object holds at most one
    // window.
    Destroy();
    // The flag is cleared again on unregistering, so a later Create registers the class anew.
    if (!_classRegistered) {
        if (!_registerClass()) return false;
        _classRegistered = true;
    }
    // On a 144-DPI monitor the scale is 1.5: origin (10, 10) becomes (15, 15) and size 800×600
    // becomes 1200×900. The monitor is looked up at the unscaled origin.
    const double scale = static_cast<double>(MonitorDpi(POINT{origin.x, origin.y})) / 96.0;
    // There is no WS_VISIBLE, so the window starts hidden. `this` travels in the creation data to
    // WM_NCCREATE.
    const HWND window = ::CreateWindowExW(
        0, kHostWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, static_cast<int>(origin.x * scale),
        static_cast<int>(origin.y * scale), static_cast<int>(size.width * scale),
        static_cast<int>(size.height * scale), nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (window == nullptr) return false;
    // The handle was already stored during WM_NCCREATE, so OnWindowCreated can use GetHandle.
    ApplyTitleBarColors(window);
    return OnWindowCreated();
}

bool Win32Window::Show() {
    return ::ShowWindow(_windowHandle, SW_SHOWNORMAL) != FALSE;
}

void Win32Window::SetChildContent(HWND content) {
    // Kept so that WM_SIZE and WM_ACTIVATE can resize and focus the child.
    _childContent = content;
    ::SetParent(content, _windowHandle);
    const RECT client = GetClientArea();
    ::MoveWindow(content, client.left, client.top, client.right - client.left, client.bottom - client.top,
                 TRUE);
    ::SetFocus(content);
}

RECT Win32Window::GetClientArea() const {
    // Stays all zero when the query fails, for example when there is no window.
    RECT client{};
    ::GetClientRect(_windowHandle, &client);
    return client;
}

void Win32Window::Destroy() {
    // The hook runs on every call, even when there is no window.
    OnWindowDestroyed();
    if (_windowHandle != nullptr) {
        const HWND window = _windowHandle;
        // Cleared before DestroyWindow, so the nested Destroy from WM_DESTROY finds no handle and
        // does not destroy the window again.
        _windowHandle = nullptr;
        _childContent = nullptr;
        ::DestroyWindow(window);
    }
    // Inside the last window's own destruction the system still holds the class and refuses:
    // it stays registered for the call that destroyed the window.
    if (_activeWindowCount == 0 && _classRegistered &&
        ::UnregisterClassW(kHostWindowClass, ::GetModuleHandleW(nullptr))) {
        _classRegistered = false;
    }
}

void Win32Window::ApplyTitleBarColors(HWND window) {
    for (const TitleBarAttribute& entry : kTitleBarAttributes) {
        ::DwmSetWindowAttribute(window, entry.attribute, &entry.value, sizeof entry.value);
    }
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_NCCREATE find no object pointer and go to the default
    // procedure below.
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<Win32Window*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableNonClientScaling(window);
        // The handle becomes known during CreateWindowExW, before that call returns.
        self->_windowHandle = window;
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    if (auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return self->HandleMessage(window, message, wParam, lParam);
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            // The child goes with its parent.
            _windowHandle = nullptr;
            _childContent = nullptr;
            // With the handles already cleared, this only runs the hook and, for the last object,
            // may unregister the class.
            Destroy();
            // The quit message ends the thread's message loop.
            if (_quitOnClose) ::PostQuitMessage(0);
            return 0;
        case WM_DPICHANGED: {
            // lParam holds the rectangle the system suggests for the new DPI; the window takes it
            // as given.
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE:
            if (_childContent != nullptr) {
                const RECT client = GetClientArea();
                ::MoveWindow(_childContent, client.left, client.top, client.right - client.left,
                             client.bottom - client.top, TRUE);
            }
            return 0;
        case WM_ACTIVATE:
            // Activation hands the keyboard focus back to the child view.
            if (_childContent != nullptr) ::SetFocus(_childContent);
            return 0;
        case WM_DWMCOLORIZATIONCOLORCHANGED:
            // The colours are reapplied whenever the system's colourisation changes.
            ApplyTitleBarColors(window);
            return 0;
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace orvanel::host
