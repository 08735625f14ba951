#include "host/entry/win32/host_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/core/tests/fake_host_system.h"

namespace orvanel::host {
namespace {

// Runs the thread's messages until the quit message or until the queue has stayed empty
// for a while; returns whether the quit message came, and its code.
bool PumpUntilQuit(int& exitCode) {
    for (int idle = 0; idle < 200;) {
        MSG message;
        if (!::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ++idle;
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
            continue;
        }
        idle = 0;
        if (message.message == WM_QUIT) {
            exitCode = static_cast<int>(message.wParam);
            return true;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return false;
}

void PumpPending() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ASSERT_NE(message.message, static_cast<UINT>(WM_QUIT));
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

bool ClassExists() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    return ::GetClassInfoExW(::GetModuleHandleW(nullptr), kHostWindowClass, &info) != FALSE;
}

class HostWindowTest : public ::testing::Test {
protected:
    HostWindowParts Parts(EngineViewFactory factory = CreateNullEngineView) {
        return HostWindowParts{
            system,
            tun,
            HostPaths("C:\\Orvanel"),
            HostTimings{},
            std::move(factory),
            [this](engine::PluginRegistrar& registrar) { registrars.push_back(&registrar); }};
    }

    testing::FakeHostSystem system;
    UnavailableTunCapture tun;
    std::vector<engine::PluginRegistrar*> registrars;
};

TEST_F(HostWindowTest, CreateBuildsTheHostAndShowsWithTheFirstFrameAtItsPlace) {
    {
        HostWindow window(engine::EngineProject{}, Parts());
        ASSERT_TRUE(window.Create(kMainWindowTitle, {10, 10}, {kMainWindowWidth, kMainWindowHeight}));
        const HWND handle = window.GetHandle();
        ASSERT_NE(handle, nullptr);
        EXPECT_TRUE(Win32Window::ClassRegistered());
        ASSERT_NE(window.nativeHost(), nullptr);
        ASSERT_NE(window.view(), nullptr);
        EXPECT_EQ(registrars, std::vector<engine::PluginRegistrar*>{&window.view()->Registrar()});
        EXPECT_EQ(::GetParent(window.view()->Window()), handle);
        wchar_t title[32] = {};
        ::GetWindowTextW(handle, title, 32);
        EXPECT_STREQ(title, L"Orvanel");

        PlaceMainWindow(handle);
        const auto style = ::GetWindowLongPtrW(handle, GWL_STYLE);
        EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
        EXPECT_NE(style & WS_MINIMIZEBOX, 0);
        const RECT client = window.GetClientArea();
        EXPECT_EQ(client.right - client.left, kMainWindowWidth);
        EXPECT_EQ(client.bottom - client.top, kMainWindowHeight);

        // Hidden until the view has drawn its first frame.
        EXPECT_FALSE(::IsWindowVisible(handle));
        PumpPending();
        EXPECT_TRUE(::IsWindowVisible(handle));
        RECT child{};
        ::GetClientRect(window.view()->Window(), &child);
        EXPECT_EQ(child.right, kMainWindowWidth);
        EXPECT_EQ(child.bottom, kMainWindowHeight);

        // A move to a monitor of another DPI takes the rectangle the system suggests, and
        // the view follows the client area.
        RECT suggested{40, 30, 40 + 700, 30 + 500};
        ::SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
        RECT moved{};
        ::GetWindowRect(handle, &moved);
        EXPECT_EQ(moved.left, 40);
        EXPECT_EQ(moved.right - moved.left, 700);
        EXPECT_EQ(moved.bottom - moved.top, 500);
        const RECT grown = window.GetClientArea();
        ::GetClientRect(window.view()->Window(), &child);
        EXPECT_EQ(child.right, grown.right);
        EXPECT_EQ(child.bottom, grown.bottom);
    }
    EXPECT_FALSE(Win32Window::ClassRegistered());
    EXPECT_FALSE(ClassExists());
}

TEST_F(HostWindowTest, OnlyTheHousekeepingTimerTicks) {
    HostWindow window(engine::EngineProject{}, Parts());
    ASSERT_TRUE(window.Create(kMainWindowTitle, {10, 10}, {kMainWindowWidth, kMainWindowHeight}));
    const int before = system.networkQueries;
    ::SendMessageW(window.GetHandle(), WM_TIMER, kHousekeepingTimerId, 0);
    EXPECT_EQ(system.networkQueries, before + 1);
    ::SendMessageW(window.GetHandle(), WM_TIMER, 7, 0);
    EXPECT_EQ(system.networkQueries, before + 1);
}

// The first close asks the application to prepare; the null view's application does not
// know the method, and that answer confirms the quit: the second close passes, the window
// and its host go, the loop is told to end, and the class goes with the last object.
TEST_F(HostWindowTest, CloseIsVetoedUntilTheApplicationAnsweredThenTheWindowAndClassGo) {
    {
        HostWindow window(engine::EngineProject{}, Parts());
        ASSERT_TRUE(window.Create(kMainWindowTitle, {10, 10}, {kMainWindowWidth, kMainWindowHeight}));
        window.SetQuitOnClose(true);
        const HWND handle = window.GetHandle();
        const HWND viewWindow = window.view()->Window();

        EXPECT_EQ(::SendMessageW(handle, WM_CLOSE, 0, 0), 0);
        EXPECT_TRUE(::IsWindow(handle));
        ASSERT_NE(window.tray(), nullptr);
        EXPECT_TRUE(window.tray()->quitRequested());
        EXPECT_FALSE(window.tray()->quitConfirmed());
        // Still waiting: a second close changes nothing.
        ::SendMessageW(handle, WM_CLOSE, 0, 0);
        EXPECT_TRUE(::IsWindow(handle));

        int exitCode = -1;
        ASSERT_TRUE(PumpUntilQuit(exitCode));
        EXPECT_EQ(exitCode, 0);
        EXPECT_FALSE(::IsWindow(handle));
        EXPECT_FALSE(::IsWindow(viewWindow));
        EXPECT_EQ(window.GetHandle(), nullptr);
        EXPECT_EQ(window.nativeHost(), nullptr);
        EXPECT_EQ(window.view(), nullptr);
        // The object still lives: the class stays until it goes.
        EXPECT_TRUE(ClassExists());
    }
    EXPECT_FALSE(ClassExists());
    EXPECT_EQ(Win32Window::ActiveWindowCount(), 0);
}

TEST_F(HostWindowTest, CreateFailsWithoutAView) {
    {
        HostWindow window(engine::EngineProject{}, Parts([](int, int, const engine::EngineProject&) {
                              return std::unique_ptr<EngineViewWin32>();
                          }));
        EXPECT_FALSE(window.Create(kMainWindowTitle, {10, 10}, {kMainWindowWidth, kMainWindowHeight}));
        EXPECT_EQ(window.nativeHost(), nullptr);
        EXPECT_TRUE(registrars.empty());
        window.Destroy();
        EXPECT_EQ(window.GetHandle(), nullptr);
    }
    EXPECT_FALSE(ClassExists());
}

}  // namespace
}  // namespace orvanel::host
