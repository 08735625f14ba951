#pragma once

#include <cstdint>
#include <functional>

#include "host/core/host_system.h"
#include "host/core/host_timings.h"

namespace orvanel::host {

// The watchdog role: waits until the process `watchedProcessId` has ended (at once when it
// cannot be opened, gone already), then restores the proxy snapshot. Exit code 0 when the
// restore worked, 1 otherwise (the snapshot then stays for the next start of the host).
// The id is trusted as given: the UI process passes its own.
int RunProxyWatchdog(std::uint32_t watchedProcessId, HostSystem& system, const HostTimings& timings,
                     const std::function<void(std::uint32_t)>& waitForProcessExit);

}  // namespace orvanel::host
