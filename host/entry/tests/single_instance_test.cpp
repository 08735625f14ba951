#include "host/entry/linux/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace orvanel::host {
namespace {

TEST(SingleInstanceTest, ASecondStartForwardsActivationToTheFirst) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const std::string runtime = directory.path().toStdString();
    // A socket file left behind by a process that is gone.
    QFile stale(directory.filePath(kSingletonName));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    std::unique_ptr<SingleInstance> first;
    ASSERT_EQ(SingleInstance::Acquire(runtime, first), SingleInstance::Outcome::first);
    int activations = 0;
    ASSERT_TRUE(first->Listen([&activations] { ++activations; }));

    // flock belongs to the open file, so a second acquisition in this process contends.
    std::unique_ptr<SingleInstance> second;
    EXPECT_EQ(SingleInstance::Acquire(runtime, second), SingleInstance::Outcome::forwarded);
    EXPECT_EQ(second, nullptr);
    QElapsedTimer timer;
    timer.start();
    while (activations == 0 && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(activations, 1);

    // Released with the object: the next start is the first again.
    first.reset();
    EXPECT_EQ(SingleInstance::Acquire(runtime, second), SingleInstance::Outcome::first);
}

TEST(SingleInstanceTest, NoRuntimeDirectoryFails) {
    std::unique_ptr<SingleInstance> instance;
    EXPECT_EQ(SingleInstance::Acquire("", instance), SingleInstance::Outcome::failed);
    EXPECT_EQ(SingleInstance::Acquire("/nonexistent/runtime", instance), SingleInstance::Outcome::failed);
    EXPECT_EQ(instance, nullptr);
}

}  // namespace
}  // namespace orvanel::host
