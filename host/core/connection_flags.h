#pragma once

#include <atomic>

namespace orvanel::host {

// The flags that the UI thread reads at any time while the worker writes them. While
// operationInProgress is set only the worker writes connected, tunActive and
// proxyRestoreFailed; shuttingDown is set first by NativeHost's destructor.
struct ConnectionFlags {
    std::atomic<bool> connected{false};
    std::atomic<bool> tunActive{false};
    std::atomic<bool> proxyRestoreFailed{false};
    std::atomic<bool> shuttingDown{false};
    std::atomic<bool> operationInProgress{false};
};

}  // namespace orvanel::host
