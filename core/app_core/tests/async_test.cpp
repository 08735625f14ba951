/*
 * Tests the async helpers: withTimeout, SharedTask, SerialChain, runSync and spawn. Each test
 * drives coroutines with runSync or waitUntil, so the QCoro timers fire inside nested event loops.
 * valueAfter and failAfter are timed operations that report their end through a shared flag or an
 * ApiUnavailable throw. This lets a test compare when an operation finishes with when its awaiter
 * gave up.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QTimer>

#include "core/app_core/async/completion.h"
#include "core/app_core/async/serial_chain.h"
#include "core/app_core/async/shared_task.h"
#include "core/app_core/async/spawn.h"
#include "core/app_core/async/with_timeout.h"
#include "core/app_core/failures.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using testing::runSync;
using testing::waitUntil;

// The flag is shared-owned, so a finish that arrives after the awaiter gave up still writes to
// live memory.
QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value, std::shared_ptr<bool> finished) {
    co_await QCoro::sleepFor(delay);
    *finished = true;
    co_return value;
}

QCoro::Task<int> failAfter(std::chrono::milliseconds delay) {
    co_await QCoro::sleepFor(delay);
    throw ApiUnavailable();
}

TEST(WithTimeoutTest, ResultInTimeIsReturned) {
    auto finished = std::make_shared<bool>(false);
    EXPECT_EQ(runSync(withTimeout(valueAfter(5ms, 7, finished), 1s)), 7);
}

TEST(WithTimeoutTest, TimeOutAbandonsOnlyTheWait) {
    auto finished = std::make_shared<bool>(false);
    // The 10 ms limit passes before the 80 ms operation ends, giving WaitTimeout. The flag is
    // still false at that moment.
    EXPECT_THROW(runSync(withTimeout(valueAfter(80ms, 7, finished), 10ms)), WaitTimeout);
    EXPECT_FALSE(*finished);
    // The operation runs on to its end; its late result is dropped.
    EXPECT_TRUE(waitUntil([&] { return *finished; }));
}

TEST(WithTimeoutTest, LateFailureIsDroppedAndEarlyFailurePasses) {
    // Here the 5 ms limit beats the 50 ms failure. In the next line the 1 ms failure beats the 1 s
    // limit and arrives as its own type.
    EXPECT_THROW(runSync(withTimeout(failAfter(50ms), 5ms)), WaitTimeout);
    EXPECT_THROW(runSync(withTimeout(failAfter(1ms), 1s)), ApiUnavailable);
    // Give the late failure time to arrive: it must go nowhere.
    auto settled = std::make_shared<bool>(false);
    // Waiting 80 ms lets the earlier 50 ms failure land while a loop runs; this run passes only if
    // that failure does not escape into it.
    runSync(valueAfter(80ms, 0, settled));
}

TEST(SharedTaskTest, EveryAwaiterGetsTheValue) {
    auto finished = std::make_shared<bool>(false);
    SharedTask<std::string> shared([](std::shared_ptr<bool> f) -> QCoro::Task<std::string> {
        co_await QCoro::sleepFor(5ms);
        *f = true;
        co_return std::string("token");
    }(finished));
    auto waiter = [](SharedTask<std::string> s) -> QCoro::Task<std::string> {
        auto value = co_await s;
        co_return value;
    };
    // Both waiters exist before either runs, so they await the same single run of the wrapped
    // coroutine.
    auto first = waiter(shared);
    auto second = waiter(shared);
    EXPECT_EQ(runSync(std::move(first)), "token");
    EXPECT_EQ(runSync(std::move(second)), "token");
    // Awaiting after the end still gives the value.
    EXPECT_EQ(runSync(waiter(shared)), "token");
}

TEST(SharedTaskTest, EveryAwaiterGetsTheFailure) {
    SharedTask<int> shared(failAfter(2ms));
    auto waiter = [](SharedTask<int> s) -> QCoro::Task<int> {
        auto value = co_await s;
        co_return value;
    };
    auto first = waiter(shared);
    // The waiter created second is run first, and the earlier one still receives the same failure
    // afterwards.
    EXPECT_THROW(runSync(waiter(shared)), ApiUnavailable);
    EXPECT_THROW(runSync(std::move(first)), ApiUnavailable);
}

TEST(SerialChainTest, OperationsRunInOrderOneAtATime) {
    SerialChain chain;
    auto log = std::make_shared<std::string>();
    // Each step logs its name at start and end, so overlapping operations would interleave
    // letters, as in "abab".
    auto step = [](std::shared_ptr<std::string> out, char name, std::chrono::milliseconds delay,
                   bool fail) -> QCoro::Task<void> {
        out->push_back(name);
        co_await QCoro::sleepFor(delay);
        out->push_back(name);
        if (fail) throw ApiUnavailable();
    };
    // a fails after 20 ms, yet b and c still run: a failure does not stop the chain.
    auto a = chain.run([=] { return step(log, 'a', 20ms, true); });
    auto b = chain.run([=] { return step(log, 'b', 1ms, false); });
    auto c = chain.run([=] { return step(log, 'c', 5ms, false); });
    EXPECT_THROW(runSync(std::move(a)), ApiUnavailable);
    // Awaiting c before b still yields "aabbcc", so the order comes from the run calls, not from
    // the awaiting.
    runSync(std::move(c));
    runSync(std::move(b));
    EXPECT_EQ(*log, "aabbcc");
    runSync(chain.drain());
}

// Operations that finish at once, queued behind a slow one, start one after another from a
// loop; starting each inside the previous one's completion would overflow the stack.
TEST(SerialChainTest, ManyQueuedOperationsKeepOrderAndTheirOwnOutcomes) {
    // The count is large enough that resuming each operation from inside the previous one would
    // exhaust the stack.
    constexpr int kCount = 100'000;
    SerialChain chain;
    Completion<void> gate;
    auto waitFor = [](Completion<void> g) -> QCoro::Task<void> { co_await g; };
    // The first operation holds the chain on the gate, so everything below queues behind it.
    auto first = chain.run([=] { return waitFor(gate); });

    struct Seen {
        std::vector<int> ran;
        std::vector<char> failed = std::vector<char>(kCount, 0);
        int finished = 0;
    };
    auto seen = std::make_shared<Seen>();
    auto operation = [](std::shared_ptr<Seen> out, int index) -> QCoro::Task<void> {
        out->ran.push_back(index);
        // Indices 3, 10, 17 and so on fail; all others finish without suspending.
        if (index % 7 == 3) throw ApiUnavailable();
        co_return;
    };
    // Each observer catches only ApiUnavailable and counts every finish, so a wrong failure type
    // would surface through runSync.
    auto observe = [](QCoro::Task<void> queued, std::shared_ptr<Seen> out, int index) -> QCoro::Task<void> {
        try {
            co_await std::move(queued);
        } catch (const ApiUnavailable&) {
            out->failed[std::size_t(index)] = 1;
        }
        ++out->finished;
    };
    std::vector<QCoro::Task<void>> observers;
    observers.reserve(kCount);
    for (int i = 0; i < kCount; ++i) {
        auto queued = chain.run([=] { return operation(seen, i); });
        observers.push_back(observe(std::move(queued), seen, i));
    }
    // Nothing has run while the gate stays closed.
    EXPECT_TRUE(seen->ran.empty());

    gate.resolve();
    runSync(std::move(first));
    runSync(chain.drain());
    ASSERT_EQ(seen->finished, kCount);
    ASSERT_EQ(seen->ran.size(), std::size_t(kCount));
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(seen->ran[std::size_t(i)], i);
        // Each failure reaches only its own observer: 3 and 10 are marked failed, 4 is not.
        ASSERT_EQ(seen->failed[std::size_t(i)] != 0, i % 7 == 3) << i;
    }

    // The chain is idle again: the next operation starts at once.
    bool ran = false;
    auto mark = [](bool* flag) -> QCoro::Task<void> {
        *flag = true;
        co_return;
    };
    runSync(chain.run([&] { return mark(&ran); }));
    EXPECT_TRUE(ran);
}

TEST(RunSyncTest, CompletionAfterTheTimeOutIsHarmless) {
    Completion<int> late;
    auto waitFor = [](Completion<int> c) -> QCoro::Task<int> {
        const int value = co_await c;
        co_return value;
    };
    // The 5 ms limit passes with the completion unresolved, so runSync throws std::runtime_error
    // and its loop is destroyed.
    EXPECT_THROW(runSync(waitFor(late), 5ms), std::runtime_error);
    // The loop runSync waited in is gone; finishing the task now must not touch it.
    late.resolve(7);
    // Resolving after the give-up must not touch the dead loop, and a fresh waiter still reads 7.
    EXPECT_EQ(runSync(waitFor(late)), 7);
}

TEST(SpawnTest, EscapedExceptionReachesTheHook) {
    std::string recorded;
    // The hook rethrows the exception_ptr to read the AppFailure code. It captures recorded by
    // reference, so it is cleared at the end of the test.
    setUncaughtErrorHook([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const AppFailure& failure) {
            recorded = failure.code();
        }
    });
    // Nobody awaits this task, so its failure can only reach the hook.
    spawn(failAfter(1ms));
    EXPECT_TRUE(waitUntil([&] { return !recorded.empty(); }));
    EXPECT_EQ(recorded, "api_unavailable");
    // Clearing the hook keeps later escaped errors from writing into this test's destroyed string.
    setUncaughtErrorHook({});
}

}  // namespace
}  // namespace orvanel
