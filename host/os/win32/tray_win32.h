#pragma once

#include <windows.h>

#include <vector>

#include "host/os/host_message.h"
#include "host/os/tray.h"

namespace orvanel::os::win32 {

inline constexpr UINT kTrayIconId = 1;
inline constexpr WORD kAppIconResource = 101;

// The notification-area icon of a window: its callback message is kTrayCallbackMessage and,
// once added, it follows the shell's version-4 behaviour (the event in the low 16 bits of
// lParam). The menu's choice arrives at the window as WM_COMMAND.
class Win32Tray final : public Tray {
public:
    explicit Win32Tray(HWND window) : _window(window) {}

    bool AddIcon() override;
    void RemoveIcon() override;
    // Modal: returns when the menu has closed.
    void ShowMenu(const std::vector<MenuItem>& menu) override;

private:
    HWND _window;
};

// A popup menu for the model, or null when it cannot be created. A submenu that cannot be
// created is left out. The caller destroys it.
HMENU BuildMenuHandle(const std::vector<MenuItem>& menu);

// The main window's operations for the tray, over its handle.
class Win32MainWindow final : public MainWindowOps {
public:
    explicit Win32MainWindow(HWND window) : _window(window) {}

    bool IsMinimized() const override;
    void Restore() override;
    void Show() override;
    void BringToForeground() override;
    void Post(const HostMessage& message) override;

private:
    HWND _window;
};

}  // namespace orvanel::os::win32
