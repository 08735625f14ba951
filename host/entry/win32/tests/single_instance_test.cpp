#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "host/os/win32/single_instance_win32.h"
#include "host/os/win32/text.h"

namespace orvanel::os::win32 {
namespace {

using Outcome = SingleInstanceMutex::Outcome;

// A plain top-level window of the test's own class.
class TitledWindow {
public:
    explicit TitledWindow(const wchar_t* title) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &::DefWindowProcW;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"OrvanelSingleInstanceTestWindow";
        ::RegisterClassW(&windowClass);
        handle = ::CreateWindowExW(0, windowClass.lpszClassName, title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                   nullptr, nullptr, windowClass.hInstance, nullptr);
    }
    ~TitledWindow() { ::DestroyWindow(handle); }
    HWND handle = nullptr;
};

TEST(SingleInstanceTest, OnlyTheFirstClaimHoldsTheMutexUntilItIsReleased) {
    EXPECT_STREQ(kSingleInstanceMutexName, L"Local\\Orvanel.Client.Singleton");
    const wchar_t* name = L"Local\\Orvanel.Client.SingletonTest";
    std::unique_ptr<SingleInstanceMutex> first;
    ASSERT_EQ(SingleInstanceMutex::Acquire(name, first), Outcome::first);
    ASSERT_NE(first, nullptr);
    std::unique_ptr<SingleInstanceMutex> second;
    EXPECT_EQ(SingleInstanceMutex::Acquire(name, second), Outcome::alreadyRunning);
    EXPECT_EQ(second, nullptr);
    first.reset();
    EXPECT_EQ(SingleInstanceMutex::Acquire(name, second), Outcome::first);

    // A name the system refuses (a kernel-object namespace that does not exist).
    std::unique_ptr<SingleInstanceMutex> refused;
    EXPECT_EQ(SingleInstanceMutex::Acquire(L"NoSuchNamespace\\Orvanel", refused), Outcome::failed);
}

TEST(SingleInstanceTest, ActivationRestoresTheWindowWithThatTitle) {
    EXPECT_FALSE(ActivateWindowTitled(L"Orvanel single-instance test, no such window"));
    TitledWindow window(L"Orvanel single-instance test");
    ASSERT_NE(window.handle, nullptr);
    ::ShowWindow(window.handle, SW_MINIMIZE);
    ASSERT_TRUE(::IsIconic(window.handle));
    EXPECT_TRUE(ActivateWindowTitled(L"Orvanel single-instance test"));
    EXPECT_FALSE(::IsIconic(window.handle));
    EXPECT_TRUE(::IsWindowVisible(window.handle));
}

#ifdef ORVANEL_EXECUTABLE
std::wstring WindowsPath(std::string path) {
    // A build-machine path as Wine sees it: the root of the file system is drive Z.
    if (!path.empty() && path.front() == '/') {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return Utf8ToWide(path);
}

UniqueHandle Start(const std::wstring& executable) {
    std::wstring commandLine = L"\"" + executable + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information{};
    if (!::CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &information)) {
        ADD_FAILURE() << FormatWindowsError(::GetLastError());
        return {};
    }
    ::CloseHandle(information.hThread);
    return UniqueHandle(information.hProcess);
}

// Waits for the process while serving this thread's windows (the other process may send
// them messages); STILL_ACTIVE when it has not ended within the limit.
DWORD ExitCodeOf(HANDLE process) {
    for (int rounds = 0; rounds < 4000; ++rounds) {
        const HANDLE handles[] = {process};
        if (::MsgWaitForMultipleObjects(1, handles, FALSE, 10, QS_ALLINPUT) == WAIT_OBJECT_0) break;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    }
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process, &code);
    return code;
}

// The real executable's user-interface role, twice: the second start finds the first
// one's mutex, brings its window back from the taskbar and ends with 0; a close then ends
// the first with 0 as well.
TEST(SingleInstanceTest, SecondStartRestoresTheFirstWindowAndExitsZero) {
    const std::wstring executable = WindowsPath(ORVANEL_EXECUTABLE);
    UniqueHandle first = Start(executable);
    ASSERT_TRUE(first);
    struct EndsWithTheTest {
        HANDLE process;
        ~EndsWithTheTest() {
            if (::WaitForSingleObject(process, 0) != WAIT_OBJECT_0) ::TerminateProcess(process, 1);
        }
    } guard{first.Get()};
    HWND window = nullptr;
    for (int rounds = 0; rounds < 4000 && (window == nullptr || !::IsWindowVisible(window)); ++rounds) {
        ASSERT_EQ(::WaitForSingleObject(first.Get(), 10), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the first instance ended early";
        window = ::FindWindowW(L"HOST_WIN32_WINDOW", L"Orvanel");
    }
    ASSERT_NE(window, nullptr);
    // Placed by the entry: 800 by 600 at 96 DPI, and neither resizable nor maximisable.
    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    EXPECT_EQ(::GetWindowLongPtrW(window, GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
    ::ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(::IsIconic(window));

    UniqueHandle second = Start(executable);
    ASSERT_TRUE(second);
    EXPECT_EQ(ExitCodeOf(second.Get()), 0u);
    EXPECT_FALSE(::IsIconic(window));

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(ExitCodeOf(first.Get()), 0u);
}
#endif

}  // namespace
}  // namespace orvanel::os::win32
