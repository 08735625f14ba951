/*
 * Checks the Win32 tray against real system objects. A menu built from the core tray model is read
 * back item by item with GetMenuItemInfoW. A WM_COMMAND posted to a hidden window travels through
 * its procedure into HostTray::OnTrayCommand and out on the menu-bar channel. The notification
 * icon is added and removed when a display exists. TrayWindow supplies the one handle that both
 * Win32Tray and Win32MainWindow wrap, and Read turns one menu position into a plain ReadItem for
 * the assertions.
 */
#include "host/os/win32/tray_win32.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>

#include "host/core/host_tray.h"
#include "host/core/tests/fake_host_system.h"

namespace orvanel::os::win32 {
namespace {

using host::MenuItem;

// A hidden top-level window whose messages go to the tray's hub role: WM_COMMAND reaches
// OnTrayCommand as NativeHost's hub passes it on.
class TrayWindow {
public:
    // Message-only unless asked: a top-level window needs a display under Wine.
    explicit TrayWindow(bool messageOnly = true) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &TrayWindow::Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"OrvanelTrayTestWindow";
        // The result is not checked: from the second TrayWindow on, registration fails because the
        // class already exists, and CreateWindowExW still finds the class by its name.
        RegisterClassW(&windowClass);
        handle =
            CreateWindowExW(0, windowClass.lpszClassName, L"Orvanel", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                            messageOnly ? HWND_MESSAGE : nullptr, nullptr, windowClass.hInstance, this);
    }
    ~TrayWindow() { DestroyWindow(handle); }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // Messages sent before WM_NCCREATE find no pointer in the user data yet, which is why self
        // can be null below.
        if (message == WM_NCCREATE) {
            auto* self = static_cast<TrayWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        auto* self = reinterpret_cast<TrayWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Only the low word of wParam, the menu command id, reaches onCommand, and every message
        // still goes on to DefWindowProcW.
        if (self && message == WM_COMMAND && self->onCommand) self->onCommand(LOWORD(wParam));
        return DefWindowProcW(window, message, wParam, lParam);
    }

    void Pump() {
        MSG message;
        // Drains the queue without blocking, so a message posted beforehand has been dispatched to
        // Procedure by the time Pump returns.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    HWND handle = nullptr;
    std::function<void(std::uint16_t)> onCommand;
};

struct ReadItem {
    std::wstring text;
    UINT id = 0;
    bool grayed = false;
    bool checked = false;
    bool separator = false;
    HMENU submenu = nullptr;
};

// Reads the item at a zero-based position (the TRUE argument); a failed read is recorded as a test
// failure, and the returned item then keeps the defaults of ReadItem.
ReadItem Read(HMENU menu, UINT position) {
    wchar_t buffer[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = buffer;
    info.cch = 255;
    EXPECT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &info));
    ReadItem item;
    item.text = buffer;
    item.id = info.wID;
    item.grayed = (info.fState & MFS_GRAYED) != 0;
    item.checked = (info.fState & MFS_CHECKED) != 0;
    item.separator = (info.fType & MFT_SEPARATOR) != 0;
    item.submenu = info.hSubMenu;
    return item;
}

TEST(Win32TrayTest, MenuHandleHoldsTheModel) {
    host::TrayState state;
    state.statusText = u"Connected";
    state.isConnected = true;
    state.canToggle = true;
    state.routingMode = "global";
    state.selectedNodeId = "b";
    state.trayNodes = {{"a", u"JP  东京"}, {"b", u"US  Ohio  60 ms"}};
    // Ten entries for this state; the asserts cover the open item, the separator, the grayed
    // status line, the enabled toggle, the entries at 5 and 6, the line submenu at 7 and quit at
    // 9.
    HMENU menu = BuildMenuHandle(host::BuildTrayMenu(state));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 10);
    EXPECT_EQ(Read(menu, 0).text, L"Open Orvanel");
    EXPECT_EQ(Read(menu, 0).id, host::kOpenWindowCommand);
    EXPECT_TRUE(Read(menu, 1).separator);
    EXPECT_EQ(Read(menu, 2).text, L"Connected");
    EXPECT_TRUE(Read(menu, 2).grayed);
    EXPECT_EQ(Read(menu, 3).text, L"Disconnect");
    EXPECT_FALSE(Read(menu, 3).grayed);
    EXPECT_TRUE(Read(menu, 5).grayed);
    EXPECT_FALSE(Read(menu, 5).checked);
    EXPECT_TRUE(Read(menu, 6).checked);
    const ReadItem nodes = Read(menu, 7);
    EXPECT_EQ(nodes.text, L"Select line");
    ASSERT_NE(nodes.submenu, nullptr);
    ASSERT_EQ(GetMenuItemCount(nodes.submenu), 2);
    EXPECT_EQ(Read(nodes.submenu, 0).text, L"JP  东京");
    EXPECT_EQ(Read(nodes.submenu, 0).id, host::kFirstNodeCommand);
    EXPECT_FALSE(Read(nodes.submenu, 0).checked);
    // The selected node "b" is both checked and grayed, while the other node stays unchecked.
    EXPECT_TRUE(Read(nodes.submenu, 1).checked);
    EXPECT_TRUE(Read(nodes.submenu, 1).grayed);
    EXPECT_EQ(Read(menu, 9).id, host::kQuitCommand);
    DestroyMenu(menu);

    // With no nodes the submenu still exists and holds a single grayed em dash whose command id is
    // 0.
    HMENU empty = BuildMenuHandle(host::BuildTrayMenu(host::TrayState{}));
    const ReadItem dash = Read(Read(empty, 7).submenu, 0);
    EXPECT_EQ(dash.text, L"\u2014");
    EXPECT_EQ(dash.id, 0u);
    EXPECT_TRUE(dash.grayed);
    DestroyMenu(empty);
}

TEST(Win32TrayTest, PostedCommandReachesOnTrayCommand) {
    host::testing::ManualDispatcher dispatcher;
    host::testing::FakeUiLoop loop;
    TrayWindow window;
    ASSERT_NE(window.handle, nullptr);
    Win32Tray icon(window.handle);
    Win32MainWindow mainWindow(window.handle);
    host::HostTray tray(dispatcher.host(), loop, icon, mainWindow, host::HostTimings{});
    tray.RegisterMenuBarChannel();
    std::vector<std::string> calls;
    engine::MethodChannel app(dispatcher.app(), host::kMenuBarChannel);
    app.setMethodCallHandler([&](const engine::MethodCall& call, engine::MethodResult result) {
        calls.push_back(call.method);
        result.success();
    });
    std::vector<std::uint16_t> seen;
    window.onCommand = [&](std::uint16_t id) {
        seen.push_back(id);
        tray.OnTrayCommand(id);
    };
    // The command is posted rather than sent, so nothing reaches onCommand until Pump;
    // RunUntilIdle then runs the dispatcher so the channel call reaches the app handler.
    PostMessageW(window.handle, WM_COMMAND, MAKEWPARAM(host::kToggleConnectionCommand, 0), 0);
    window.Pump();
    dispatcher.RunUntilIdle();
    EXPECT_EQ(seen, std::vector<std::uint16_t>{host::kToggleConnectionCommand});
    EXPECT_EQ(calls, std::vector<std::string>{"toggleConnection"});
}

// Shell_NotifyIconW needs a display: under Wine the null driver refuses the add.
TEST(Win32TrayTest, IconAddVersionAndDelete) {
    // GetEnvironmentVariableW returns 0 when DISPLAY is not set.
    if (!GetEnvironmentVariableW(L"DISPLAY", nullptr, 0)) GTEST_SKIP() << "no display";
    TrayWindow window(false);
    ASSERT_NE(window.handle, nullptr);
    Win32Tray icon(window.handle);
    ASSERT_TRUE(icon.AddIcon());
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window.handle;
    data.uID = kTrayIconId;
    data.uVersion = NOTIFYICON_VERSION_4;
    // NIM_SETVERSION succeeds only for an icon that exists, so this confirms that AddIcon left it
    // in place.
    EXPECT_TRUE(Shell_NotifyIconW(NIM_SETVERSION, &data));
    icon.RemoveIcon();
    // After RemoveIcon the icon is gone, so deleting it a second time fails.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data));
}

}  // namespace
}  // namespace orvanel::os::win32
