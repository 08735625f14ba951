#pragma once

#include <windows.h>

#include "host/os/ui_loop.h"

namespace orvanel::os::win32 {

// The UI thread's loop once the main window exists: timers and the task wake go to that
// window, whose procedure hands them to the host with every other message. Run pumps every
// window of the thread until the quit message.
class WindowUiLoop final : public UiLoop {
public:
    explicit WindowUiLoop(HWND window) : _window(window) {}

    void Wake() override;
    void StartTimer(std::uint32_t id, std::chrono::milliseconds period) override;
    void StopTimer(std::uint32_t id) override;
    int Run() override;
    void Quit(int exitCode) override;

private:
    HWND _window;
};

// The thread's message loop: get, translate and dispatch until the quit message, whose
// code it returns; 1 when getting a message fails.
int RunMessageLoop();

}  // namespace orvanel::os::win32
