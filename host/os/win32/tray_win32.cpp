/*
 * Puts the host's tray on Win32. Win32Tray adds and removes one notification icon, which the shell
 * knows by its window and kTrayIconId. It also shows a popup menu built from the core MenuItem
 * model. Win32MainWindow forwards the tray's window operations to the main window handle. ShowMenu
 * builds the menu anew from the model each time and destroys it once modal tracking returns; the
 * chosen command reaches the window as WM_COMMAND.
 */
#include "host/os/win32/tray_win32.h"

#include <shellapi.h>

#include <cwchar>
#include <string>

namespace orvanel::os::win32 {
namespace {

const wchar_t* Text(const std::u16string& label) {
    // UTF-16 on Windows: the same code units.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    // The pointer is valid only as long as label lives, and each caller keeps the label alive
    // across its AppendMenuW call.
    return reinterpret_cast<const wchar_t*>(label.c_str());
}

// Appends in model order and recurses for submenus; separators carry no id, and the result is
// always true.
bool AppendItems(HMENU menu, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        switch (item.kind) {
            case MenuItem::Kind::separator:
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                break;
            case MenuItem::Kind::submenu: {
                HMENU sub = CreatePopupMenu();
                if (!sub) break;
                AppendItems(sub, item.children);
                // Once appended, the submenu belongs to menu and is destroyed along with it; only
                // a failed append leaves it to be destroyed here.
                if (!AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub),
                                 Text(item.label))) {
                    DestroyMenu(sub);
                }
                break;
            }
            case MenuItem::Kind::item: {
                UINT flags = MF_STRING;
                if (item.grayed) flags |= MF_GRAYED;
                if (item.checked) flags |= MF_CHECKED;
                AppendMenuW(menu, flags, item.id, Text(item.label));
                break;
            }
        }
    }
    return true;
}

// Holds only the fields that identify the icon, since the shell finds it by window and id.
NOTIFYICONDATAW IconData(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = kTrayIconId;
    return data;
}

}  // namespace

bool Win32Tray::AddIcon() {
    NOTIFYICONDATAW data = IconData(_window);
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayCallbackMessage;
    // Loaded at the small-icon size from the executable's own resources; the handle is null when
    // the load fails, and then nothing is destroyed below.
    data.hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    wcsncpy(data.szTip, L"Orvanel", sizeof(data.szTip) / sizeof(wchar_t) - 1);
    const bool added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    // The version is set only on an icon the shell accepted, and its result is not checked.
    if (added) {
        data.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &data);
    }
    // The icon handle is released after both calls, whether or not the add succeeded.
    if (data.hIcon) DestroyIcon(data.hIcon);
    return added;
}

void Win32Tray::RemoveIcon() {
    NOTIFYICONDATAW data = IconData(_window);
    Shell_NotifyIconW(NIM_DELETE, &data);
}

HMENU BuildMenuHandle(const std::vector<MenuItem>& menu) {
    HMENU handle = CreatePopupMenu();
    if (!handle) return nullptr;
    AppendItems(handle, menu);
    return handle;
}

void Win32Tray::ShowMenu(const std::vector<MenuItem>& menu) {
    HMENU handle = BuildMenuHandle(menu);
    if (!handle) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    // Without the foreground and the null message after it, the menu would not close on a
    // click outside it.
    SetForegroundWindow(_window);
    TrackPopupMenu(handle, TPM_BOTTOMALIGN | TPM_LEFTALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, _window,
                   nullptr);
    PostMessageW(_window, WM_NULL, 0, 0);
    DestroyMenu(handle);
}

bool Win32MainWindow::IsMinimized() const {
    return IsIconic(_window) != FALSE;
}

void Win32MainWindow::Restore() {
    ShowWindow(_window, SW_RESTORE);
}

void Win32MainWindow::Show() {
    ShowWindow(_window, SW_SHOW);
}

void Win32MainWindow::BringToForeground() {
    SetForegroundWindow(_window);
}

void Win32MainWindow::Post(const HostMessage& message) {
    PostMessageW(_window, message.message, static_cast<WPARAM>(message.wParam),
                 static_cast<LPARAM>(message.lParam));
}

}  // namespace orvanel::os::win32
