#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "host/os/system_error.h"

namespace orvanel::os {

// A lock shared by the current user's processes; released when the object is destroyed.
class NamedLock {
public:
    virtual ~NamedLock() = default;
};

// Takes the lock named `name` (for example "Orvanel.ProxySnapshot"), waiting at most
// `limit`. A wait that runs out, or any failure, gives a failed status and no lock.
// Windows: the named mutex "Local\<name>"; an abandoned mutex (its owner died) counts as
// taken. Linux: flock on "<local application data>/Orvanel/Locks/<name>.lock".
OsStatus AcquireNamedLock(std::string_view name, std::chrono::milliseconds limit,
                          std::unique_ptr<NamedLock>& lock);

}  // namespace orvanel::os
