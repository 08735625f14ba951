/*
 * Blocks on the supplied wait until the watched process ends. Then it restores the saved proxy
 * settings and maps that result to exit code 0 or 1.
 */
#include "host/core/proxy_watchdog.h"

#include "host/core/proxy_snapshot.h"

namespace orvanel::host {

int RunProxyWatchdog(std::uint32_t watchedProcessId, HostSystem& system, const HostTimings& timings,
                     const std::function<void(std::uint32_t)>& waitForProcessExit) {
    waitForProcessExit(watchedProcessId);
    ProxySnapshot snapshot(system, timings.snapshotLockWait);
    return snapshot.RestoreProxySnapshot().ok ? 0 : 1;
}

}  // namespace orvanel::host
