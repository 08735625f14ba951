/*
 * Checks that UiTaskQueue keeps order, wakes once per accepted post, and drops tasks once shutdown
 * has begun.
 */
#include "host/core/ui_task_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orvanel::host {
namespace {

TEST(UiTaskQueueTest, RunsTasksOnceInOrderFromAnyThread) {
    std::atomic<bool> shuttingDown{false};
    std::atomic<int> wakes{0};
    UiTaskQueue queue(shuttingDown, [&] { ++wakes; });
    std::vector<int> ran;
    std::thread other([&] {
        for (int i = 0; i < 3; ++i) queue.Post([&ran, i] { ran.push_back(i); });
    });
    other.join();
    queue.Post([&ran] { ran.push_back(3); });
    // One wake per accepted Post, whichever thread posted it; the join makes the other thread's
    // three posts come first.
    EXPECT_EQ(wakes, 4);
    queue.Drain();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    // A later wake finds nothing; nothing runs twice.
    queue.Drain();
    EXPECT_EQ(ran.size(), 4u);
}

TEST(UiTaskQueueTest, DropsTasksOnceShutdownBeganWithoutWaking) {
    std::atomic<bool> shuttingDown{false};
    int wakes = 0;
    UiTaskQueue queue(shuttingDown, [&] { ++wakes; });
    bool queuedBefore = false;
    queue.Post([&] { queuedBefore = true; });
    shuttingDown = true;
    bool ran = false;
    // Refused after shutdown with no wake, so the count stays at the one from the earlier post.
    EXPECT_FALSE(queue.Post([&] { ran = true; }));
    EXPECT_EQ(wakes, 1);
    // What was queued before is destroyed without running.
    queue.Clear();
    queue.Drain();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(queuedBefore);
}

}  // namespace
}  // namespace orvanel::host
