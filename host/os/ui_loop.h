#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "host/os/host_message.h"

namespace orvanel::os {

// The UI thread's message loop, as far as the host's core needs it. Created on the UI
// thread; every message reaches the handler on that thread.
// Windows: a message-only window of the UI thread until the main window exists (timers are
// SetTimer on it, the wake is a posted kRunUiTasksMessage). Linux: the Qt event loop of the
// thread (queued invocations and QTimer), which needs a QCoreApplication; where a system bus
// exists, logind's PrepareForSleep becomes power broadcasts (suspend, resume after suspend).
class UiLoop {
public:
    using MessageHandler = std::function<void(const HostMessage& message)>;

    virtual ~UiLoop() = default;

    // Any thread: delivers {kRunUiTasksMessage, 0, 0} to the handler on a later turn. The
    // result of the post is not reported.
    virtual void Wake() = 0;
    // UI thread: delivers {kTimerMessage, id, 0} every `period` until stopped. Starting an id
    // that runs restarts it with the new period.
    virtual void StartTimer(std::uint32_t id, std::chrono::milliseconds period) = 0;
    // UI thread: stops the timer; an id that does not run is ignored.
    virtual void StopTimer(std::uint32_t id) = 0;
    // UI thread: runs the loop until Quit; returns its exit code.
    virtual int Run() = 0;
    // UI thread: makes Run return `exitCode` once the current message has been handled.
    virtual void Quit(int exitCode) = 0;
};

// Every message of the loop goes to `handler`, which must outlive the loop.
std::unique_ptr<UiLoop> CreateUiLoop(UiLoop::MessageHandler handler);

}  // namespace orvanel::os
