/*
 * Method bodies of WindowUiLoop, which aims timers and the task wake at the main window, plus the
 * thread's message loop that Run uses.
 */
#include "host/os/win32/window_ui_loop.h"

namespace orvanel::os::win32 {

void WindowUiLoop::Wake() {
    ::PostMessageW(_window, kRunUiTasksMessage, 0, 0);
}

void WindowUiLoop::StartTimer(std::uint32_t id, std::chrono::milliseconds period) {
    // Clamps the period into the range SetTimer accepts: 0 ms becomes USER_TIMER_MINIMUM, and
    // anything above USER_TIMER_MAXIMUM is capped before the cast to UINT.
    const auto count = period.count() < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM : period.count();
    const auto elapse = count > USER_TIMER_MAXIMUM ? USER_TIMER_MAXIMUM : static_cast<UINT>(count);
    ::SetTimer(_window, id, elapse, nullptr);
}

void WindowUiLoop::StopTimer(std::uint32_t id) {
    ::KillTimer(_window, id);
}

int WindowUiLoop::Run() {
    return RunMessageLoop();
}

void WindowUiLoop::Quit(int exitCode) {
    ::PostQuitMessage(exitCode);
}

int RunMessageLoop() {
    MSG message{};
    for (;;) {
        const BOOL result = ::GetMessageW(&message, nullptr, 0, 0);
        if (result == 0) return static_cast<int>(message.wParam);
        if (result < 0) return 1;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

}  // namespace orvanel::os::win32
