#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QTimer>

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
    EXPECT_THROW(runSync(withTimeout(valueAfter(80ms, 7, finished), 10ms)), WaitTimeout);
    EXPECT_FALSE(*finished);
    // The operation runs on to its end; its late result is dropped.
    EXPECT_TRUE(waitUntil([&] { return *finished; }));
}

TEST(WithTimeoutTest, LateFailureIsDroppedAndEarlyFailurePasses) {
    EXPECT_THROW(runSync(withTimeout(failAfter(50ms), 5ms)), WaitTimeout);
    EXPECT_THROW(runSync(withTimeout(failAfter(1ms), 1s)), ApiUnavailable);
    // Give the late failure time to arrive: it must go nowhere.
    auto settled = std::make_shared<bool>(false);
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
    EXPECT_THROW(runSync(waiter(shared)), ApiUnavailable);
    EXPECT_THROW(runSync(std::move(first)), ApiUnavailable);
}

TEST(SerialChainTest, OperationsRunInOrderOneAtATime) {
    SerialChain chain;
    auto log = std::make_shared<std::string>();
    auto step = [](std::shared_ptr<std::string> out, char name, std::chrono::milliseconds delay,
                   bool fail) -> QCoro::Task<void> {
        out->push_back(name);
        co_await QCoro::sleepFor(delay);
        out->push_back(name);
        if (fail) throw ApiUnavailable();
    };
    auto a = chain.run([=] { return step(log, 'a', 20ms, true); });
    auto b = chain.run([=] { return step(log, 'b', 1ms, false); });
    auto c = chain.run([=] { return step(log, 'c', 5ms, false); });
    EXPECT_THROW(runSync(std::move(a)), ApiUnavailable);
    runSync(std::move(c));
    runSync(std::move(b));
    EXPECT_EQ(*log, "aabbcc");
    runSync(chain.drain());
}

TEST(SpawnTest, EscapedExceptionReachesTheHook) {
    std::string recorded;
    setUncaughtErrorHook([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const AppFailure& failure) {
            recorded = failure.code();
        }
    });
    spawn(failAfter(1ms));
    EXPECT_TRUE(waitUntil([&] { return !recorded.empty(); }));
    EXPECT_EQ(recorded, "api_unavailable");
    setUncaughtErrorHook({});
}

}  // namespace
}  // namespace orvanel
