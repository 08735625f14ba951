/*
 * Post, Drain and Clear each hold the mutex only while touching the deque.
 */
#include "host/core/ui_task_queue.h"

namespace orvanel::host {

bool UiTaskQueue::Post(UiTask task) {
    if (_shuttingDown) return false;
    {
        std::lock_guard lock(_mutex);
        if (_shuttingDown) return false;
        _tasks.push_back(std::move(task));
    }
    _wake();
    return true;
}

void UiTaskQueue::Drain() {
    std::deque<UiTask> tasks;
    {
        std::lock_guard lock(_mutex);
        // Tasks run after the swap, outside the lock, so a task may Post; such tasks wait for the
        // next Drain.
        tasks.swap(_tasks);
    }
    for (auto& task : tasks) task();
}

void UiTaskQueue::Clear() {
    std::deque<UiTask> tasks;
    {
        std::lock_guard lock(_mutex);
        tasks.swap(_tasks);
    }
}

}  // namespace orvanel::host
