/*
 * Runs RunProxyWatchdog on a fake system that holds a saved snapshot. It must wait for the given
 * process before restoring, then exit 0 on success and 1 when the restore fails.
 */
#include <gtest/gtest.h>

#include "host/core/proxy_snapshot.h"
#include "host/core/proxy_watchdog.h"
#include "host/core/tests/fake_host_system.h"

namespace orvanel::host {
namespace {

TEST(ProxyWatchdogTest, RestoresAfterTheWatchedProcessEnds) {
    testing::FakeHostSystem system;
    HostTimings timings;
    system.memoryRegistry.Put(kInternetSettingsKey, "ProxyServer", os::RegistryString("user"));
    ProxySnapshot snapshot(system, timings.snapshotLockWait);
    ASSERT_TRUE(snapshot.SaveProxySnapshot().ok);
    system.memoryRegistry.Put(kInternetSettingsKey, "ProxyServer", os::RegistryString("ours"));

    std::vector<std::uint32_t> waited;
    // Records which process was waited on and checks that the snapshot is still untouched at that
    // moment.
    const auto wait = [&](std::uint32_t id) {
        waited.push_back(id);
        // Until the UI process has ended, nothing is put back.
        EXPECT_TRUE(system.memoryRegistry.HasKey(kProxySnapshotKey));
    };
    EXPECT_EQ(RunProxyWatchdog(321, system, timings, wait), 0);
    EXPECT_EQ(waited, (std::vector<std::uint32_t>{321}));
    EXPECT_EQ(system.memoryRegistry.ValuesOf(kInternetSettingsKey).at("proxyserver"),
              os::RegistryString("user"));

    // A restore that fails exits 1 and leaves the snapshot for the next start.
    ASSERT_TRUE(snapshot.SaveProxySnapshot().ok);
    // Writes of ProxyServer now fail, so the restore cannot finish and the snapshot key stays.
    system.memoryRegistry.FailWritesOf("ProxyServer");
    EXPECT_EQ(RunProxyWatchdog(321, system, timings, wait), 1);
    EXPECT_TRUE(system.memoryRegistry.HasKey(kProxySnapshotKey));
}

}  // namespace
}  // namespace orvanel::host
