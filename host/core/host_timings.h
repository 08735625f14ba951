#pragma once

#include <chrono>

namespace orvanel::host {

// Every duration of the host's core in one place, so that tests can scale them down.
struct HostTimings {
    using ms = std::chrono::milliseconds;

    ms housekeepingPeriod{1000};
    ms quitFallback{2500};
    // Each of the two local proxy ports must accept a connection within this time.
    ms readinessDeadline{10000};
    ms readinessPollPause{50};
    ms coreStopWait{2000};
    ms watchdogStopWait{1000};
    // How long a save or restore of the proxy snapshot waits for another process's.
    ms snapshotLockWait{5000};
};

}  // namespace orvanel::host
