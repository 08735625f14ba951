/*
 * Tests ContainedProcessWorker with a spawn function that builds FakeProcess objects sharing a
 * Trace with the test. The spawn can be held on a busy-wait, so the test sees the start still
 * pending. The Trace records which thread spawned and destroyed each process, how many kills it
 * got, and whether it counts as ended. The tests check that start and stop run off the test's
 * thread, that stop kills and reaps, that a process outliving its exit wait is reaped once it
 * ends, and how spawn failures surface.
 */
#include "apps/client/services/contained_process_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using testing::runSync;
using testing::waitUntil;

// What a stand-in process went through, shared with the test across threads.
struct Trace {
    std::atomic<bool> releaseSpawn{true};  // false: the spawn blocks until it turns true
    std::atomic<bool> spawnEntered{false};
    std::atomic<bool> ended{false};  // whether the "child" has ended
    // When false, Kill leaves the process running, which models one that outlives its exit wait.
    std::atomic<bool> endsWhenKilled{true};
    std::atomic<int> kills{0};
    std::atomic<bool> destroyed{false};
    // Set on whichever thread spawns or destroys the process, for the tests to compare with their
    // own thread.
    std::thread::id spawnedOn;
    std::thread::id destroyedOn;
};

class FakeProcess final : public os::ContainedProcess {
public:
    explicit FakeProcess(std::shared_ptr<Trace> trace) : _trace(std::move(trace)) {}
    ~FakeProcess() override {
        _trace->destroyedOn = std::this_thread::get_id();
        _trace->destroyed = true;
    }
    long Id() const override { return 4242; }
    bool HasExited() override { return _trace->ended; }
    void Kill() override {
        ++_trace->kills;
        if (_trace->endsWhenKilled) _trace->ended = true;
    }
    // Ignores the timeout and answers at once, so only ended decides the outcome of stop's wait.
    bool WaitForExit(std::chrono::milliseconds) override { return _trace->ended; }

private:
    std::shared_ptr<Trace> _trace;
};

ContainedProcessWorker::Spawn fakeSpawn(std::shared_ptr<Trace> trace) {
    return [trace](const os::ProcessLaunch&) -> std::unique_ptr<os::ContainedProcess> {
        trace->spawnedOn = std::this_thread::get_id();
        trace->spawnEntered = true;
        while (!trace->releaseSpawn) std::this_thread::yield();
        return std::make_unique<FakeProcess>(trace);
    };
}

TEST(ContainedProcessWorkerTest, TheEventLoopRunsWhileAProcessStartsAndStops) {
    auto trace = std::make_shared<Trace>();
    trace->releaseSpawn = false;
    ContainedProcessWorker worker(fakeSpawn(trace));

    auto starting = worker.start({});
    // The loop keeps turning while the spawn is held up on the worker.
    ASSERT_TRUE(waitUntil([&] { return trace->spawnEntered.load(); }));
    EXPECT_FALSE(starting.isReady());
    trace->releaseSpawn = true;
    const auto id = runSync(std::move(starting));
    ASSERT_TRUE(id.has_value());
    EXPECT_NE(trace->spawnedOn, std::this_thread::get_id());

    EXPECT_TRUE(runSync(worker.stop(*id, 2s)));
    EXPECT_EQ(trace->kills, 1);
    EXPECT_TRUE(trace->destroyed);
    EXPECT_NE(trace->destroyedOn, std::this_thread::get_id());
    // Stopping again, or an id never given, has nothing left to do.
    EXPECT_TRUE(runSync(worker.stop(*id, 2s)));
    EXPECT_TRUE(runSync(worker.stop(999, 2s)));
}

TEST(ContainedProcessWorkerTest, HasEndedFollowsTheProcessWithoutStoppingIt) {
    auto trace = std::make_shared<Trace>();
    ContainedProcessWorker worker(fakeSpawn(trace));
    const auto id = runSync(worker.start({}));
    ASSERT_TRUE(id.has_value());

    EXPECT_FALSE(runSync(worker.hasEnded(*id)));
    trace->ended = true;
    EXPECT_TRUE(runSync(worker.hasEnded(*id)));
    EXPECT_EQ(trace->kills, 0);
    // An id never given reports as ended.
    EXPECT_TRUE(runSync(worker.hasEnded(999)));
}

TEST(ContainedProcessWorkerTest, AProcessThatOutlivesItsExitWaitIsReapedOnceItEnds) {
    auto trace = std::make_shared<Trace>();
    trace->endsWhenKilled = false;
    ContainedProcessWorker worker(fakeSpawn(trace));
    const auto id = runSync(worker.start({}));
    ASSERT_TRUE(id.has_value());

    // With endsWhenKilled false, the kill leaves the process running. The 10 ms wait therefore
    // fails and the process is kept rather than destroyed.
    EXPECT_FALSE(runSync(worker.stop(*id, 10ms)));
    EXPECT_EQ(trace->kills, 1);
    EXPECT_FALSE(trace->destroyed);
    trace->ended = true;
    // Once ended turns true, the worker destroys the process by itself, without another stop call.
    EXPECT_TRUE(waitUntil([&] { return trace->destroyed.load(); }));
}

TEST(ContainedProcessWorkerTest, StartFailures) {
    ContainedProcessWorker refused([](const os::ProcessLaunch&) -> std::unique_ptr<os::ContainedProcess> {
        throw os::ProcessStartError("cannot start");
    });
    // ProcessStartError becomes an empty id, while any other exception reaches the caller.
    EXPECT_EQ(runSync(refused.start({})), std::nullopt);

    ContainedProcessWorker broken([](const os::ProcessLaunch&) -> std::unique_ptr<os::ContainedProcess> {
        throw std::logic_error("unexpected");
    });
    EXPECT_THROW(runSync(broken.start({})), std::logic_error);
}

TEST(ContainedProcessWorkerTest, ItsEndReleasesEveryProcessOnItsThread) {
    auto running = std::make_shared<Trace>();
    auto lingering = std::make_shared<Trace>();
    lingering->endsWhenKilled = false;
    std::thread::id workerThread;
    {
        // The spawn pops from the back: the first start gets lingering, which survives its 1 ms
        // stop, and the second start gets running.
        auto traces = std::make_shared<std::vector<std::shared_ptr<Trace>>>(
            std::vector<std::shared_ptr<Trace>>{running, lingering});
        ContainedProcessWorker worker(
            [traces](const os::ProcessLaunch&) -> std::unique_ptr<os::ContainedProcess> {
                auto next = traces->back();
                traces->pop_back();
                return std::make_unique<FakeProcess>(next);
            });
        const auto first = runSync(worker.start({}));
        ASSERT_TRUE(first.has_value());
        EXPECT_FALSE(runSync(worker.stop(*first, 1ms)));
        ASSERT_TRUE(runSync(worker.start({})).has_value());
    }
    // Leaving the scope destroyed the worker, which released both the running process and the one
    // that outlived its stop, on one thread other than the test's.
    EXPECT_TRUE(running->destroyed);
    EXPECT_TRUE(lingering->destroyed);
    EXPECT_NE(running->destroyedOn, std::this_thread::get_id());
    EXPECT_EQ(running->destroyedOn, lingering->destroyedOn);
}

}  // namespace
}  // namespace orvanel
