#pragma once

#include <windows.h>

#include <string>

namespace orvanel::host {

inline constexpr wchar_t kHostWindowClass[] = L"HOST_WIN32_WINDOW";
// The executable's application icon.
inline constexpr WORD kApplicationIconResource = 101;

// Title-bar attributes of the desktop window manager. mingw-w64 10 lacks them.
inline constexpr DWORD kDwmUseImmersiveDarkMode = 20;
inline constexpr DWORD kDwmBorderColor = 34;
inline constexpr DWORD kDwmCaptionColor = 35;
inline constexpr DWORD kDwmTextColor = 36;

// One title-bar attribute and its value (a colour as 0x00BBGGRR).
struct TitleBarAttribute {
    DWORD attribute;
    DWORD value;
};

// The title bar's colours, set in this order.
inline constexpr TitleBarAttribute kTitleBarAttributes[] = {
    {kDwmUseImmersiveDarkMode, 0},
    {kDwmBorderColor, 0x00FAE0CFu},
    {kDwmCaptionColor, 0x00FFF5EFu},
    {kDwmTextColor, 0x005D2B10u},
};

// A top-level window aware of its monitor's DPI, of the class HOST_WIN32_WINDOW, which
// routes its messages to HandleMessage and keeps one child window (the view) over its whole
// client area. The class is registered by the first Create and unregistered when the last
// object of the process has gone. UI thread only.
class Win32Window {
public:
    struct Point {
        int x = 0;
        int y = 0;
    };
    struct Size {
        int width = 0;
        int height = 0;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window hidden, with `origin` and `size` in logical units (96 DPI) scaled to
    // the DPI of the monitor nearest to the origin; a window made earlier goes first. True
    // when the window exists and OnWindowCreated agreed.
    bool Create(const std::wstring& title, Point origin, Size size);
    // Shows the window in its normal state; true when it was visible before.
    bool Show();
    // Makes `content` the child that covers the client area, with the keyboard focus.
    void SetChildContent(HWND content);
    // Destroying the window then ends the thread's message loop.
    void SetQuitOnClose(bool value) { _quitOnClose = value; }
    HWND GetHandle() const { return _windowHandle; }
    RECT GetClientArea() const;
    // OnWindowDestroyed, then the window; the class too once no object is left.
    void Destroy();

    // The title bar's colours; failures are ignored (the system may not know them).
    static void ApplyTitleBarColors(HWND window);

    static int ActiveWindowCount() { return _activeWindowCount; }
    static bool ClassRegistered() { return _classRegistered; }

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnWindowCreated() { return true; }
    virtual void OnWindowDestroyed() {}

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static bool _registerClass();

    bool _quitOnClose = false;
    HWND _windowHandle = nullptr;
    HWND _childContent = nullptr;

    static int _activeWindowCount;
    static bool _classRegistered;
};

}  // namespace orvanel::host
