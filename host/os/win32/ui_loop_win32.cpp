#include <windows.h>

#include <stdexcept>

#include "host/os/ui_loop.h"

namespace orvanel::os {
namespace {

constexpr wchar_t kWindowClass[] = L"Orvanel.HostLoop";

// A message-only window of the UI thread: the target of timers and of the task wake until
// the main window exists. Every message it gets goes to the handler.
class Win32UiLoop final : public UiLoop {
public:
    explicit Win32UiLoop(MessageHandler handler) : _handler(std::move(handler)) {
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &Win32UiLoop::WindowProcedure;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kWindowClass;
        // A second loop of the process finds the class registered by the first.
        if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            throw std::runtime_error("cannot register the host's message window class");
        _window =
            ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
        if (_window == nullptr) throw std::runtime_error("cannot create the host's message window");
        // Message-only windows get no broadcasts; this brings the power broadcasts of sleep
        // and wake. Resolved at run time: not every system has it.
        using Register = HPOWERNOTIFY(WINAPI*)(HANDLE, DWORD);
        if (const auto registerNotification = reinterpret_cast<Register>(reinterpret_cast<void*>(
                ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "RegisterSuspendResumeNotification")))) {
            _powerNotification = registerNotification(_window, DEVICE_NOTIFY_WINDOW_HANDLE);
        }
    }

    ~Win32UiLoop() override {
        if (_powerNotification != nullptr) {
            using Unregister = BOOL(WINAPI*)(HPOWERNOTIFY);
            if (const auto unregisterNotification =
                    reinterpret_cast<Unregister>(reinterpret_cast<void*>(::GetProcAddress(
                        ::GetModuleHandleW(L"user32.dll"), "UnregisterSuspendResumeNotification")))) {
                unregisterNotification(_powerNotification);
            }
        }
        // Also ends its timers; posted messages still queued for it are discarded.
        ::SetWindowLongPtrW(_window, GWLP_USERDATA, 0);
        ::DestroyWindow(_window);
    }

    Win32UiLoop(const Win32UiLoop&) = delete;
    Win32UiLoop& operator=(const Win32UiLoop&) = delete;

    void Wake() override { ::PostMessageW(_window, kRunUiTasksMessage, 0, 0); }

    void StartTimer(std::uint32_t id, std::chrono::milliseconds period) override {
        const auto count = period.count() < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM : period.count();
        const auto elapse = count > USER_TIMER_MAXIMUM ? USER_TIMER_MAXIMUM : static_cast<UINT>(count);
        ::SetTimer(_window, id, elapse, nullptr);
    }

    void StopTimer(std::uint32_t id) override { ::KillTimer(_window, id); }

    int Run() override {
        MSG message{};
        for (;;) {
            const BOOL result = ::GetMessageW(&message, nullptr, 0, 0);
            if (result == 0) return static_cast<int>(message.wParam);
            if (result < 0) return 1;
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }

    void Quit(int exitCode) override { ::PostQuitMessage(exitCode); }

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        }
        auto* loop = reinterpret_cast<Win32UiLoop*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (loop != nullptr && window == loop->_window) {
            loop->_handler(
                HostMessage{message, static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam)});
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }

    MessageHandler _handler;
    HWND _window = nullptr;
    HPOWERNOTIFY _powerNotification = nullptr;
};

}  // namespace

std::unique_ptr<UiLoop> CreateUiLoop(UiLoop::MessageHandler handler) {
    return std::make_unique<Win32UiLoop>(std::move(handler));
}

}  // namespace orvanel::os
