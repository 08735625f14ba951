/*
 * Runs every SpawnContained call on one worker thread owned by the spawner. Spawn queues a job,
 * wakes the worker and blocks until the job reports a process or an exception, which is rethrown
 * on the caller's thread. The destructor sets stopping, and the worker drains the queued jobs
 * before it ends.
 */
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "host/os/process.h"

namespace orvanel::os {

struct ProcessSpawner::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;

    void Run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                // The queue is empty here only when stopping is set, so jobs queued before the
                // stop still run.
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

ProcessSpawner::ProcessSpawner() : _state(std::make_unique<State>()) {
    // The raw pointer stays valid because the destructor joins the thread before _state is freed.
    _state->thread = std::thread([state = _state.get()] { state->Run(); });
}

ProcessSpawner::~ProcessSpawner() {
    {
        std::lock_guard lock(_state->mutex);
        _state->stopping = true;
    }
    _state->wake.notify_all();
    _state->thread.join();
}

std::unique_ptr<ContainedProcess> ProcessSpawner::Spawn(const ProcessLaunch& launch) {
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    std::unique_ptr<ContainedProcess> process;
    std::exception_ptr failure;
    {
        std::lock_guard lock(_state->mutex);
        // Captures the caller's locals by reference, which holds because Spawn does not return
        // until done is set. Calling Spawn from a job on this thread would wait forever.
        _state->jobs.push_back([&] {
            try {
                process = SpawnContained(launch);
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard doneLock(doneMutex);
            done = true;
            doneWake.notify_one();
        });
    }
    _state->wake.notify_one();
    std::unique_lock doneLock(doneMutex);
    doneWake.wait(doneLock, [&] { return done; });
    if (failure) std::rethrow_exception(failure);
    return process;
}

}  // namespace orvanel::os
