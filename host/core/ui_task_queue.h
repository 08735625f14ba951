#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

namespace orvanel::host {

using UiTask = std::function<void()>;

// Work handed to the UI thread from any thread, first in first out. Post queues a task and
// then wakes the UI thread (outside the lock); once `shuttingDown` is set a task is dropped
// without running and nothing is woken. Drain runs every queued task exactly once, without
// holding the lock; a wake may find several tasks, or none.
class UiTaskQueue {
public:
    UiTaskQueue(const std::atomic<bool>& shuttingDown, std::function<void()> wake)
        : _shuttingDown(shuttingDown), _wake(std::move(wake)) {}

    // Any thread. False when the task was dropped.
    bool Post(UiTask task);
    // UI thread.
    void Drain();
    // Destroys the queued tasks without running them.
    void Clear();

private:
    const std::atomic<bool>& _shuttingDown;
    std::function<void()> _wake;
    std::mutex _mutex;
    std::deque<UiTask> _tasks;
};

}  // namespace orvanel::host
