#pragma once

#include <memory>

#include "host/os/win32/handle.h"

namespace orvanel::os::win32 {

// The user-interface process's claim to be the only one of the session.
inline constexpr wchar_t kSingleInstanceMutexName[] = L"Local\\Orvanel.Client.Singleton";

// The named mutex held by the first user-interface process of the session, owned from its
// creation; released and closed when the object goes. A Windows mutex belongs to the
// thread that took it: destroy the object on that thread.
class SingleInstanceMutex {
public:
    enum class Outcome {
        // This process holds the mutex.
        first,
        // Another process (or an earlier claim of this one) holds it.
        alreadyRunning,
        // The mutex cannot be created.
        failed,
    };

    // Creates the mutex `name` asking for ownership; `held` is set only for `first`.
    static Outcome Acquire(const wchar_t* name, std::unique_ptr<SingleInstanceMutex>& held);

    ~SingleInstanceMutex();
    SingleInstanceMutex(const SingleInstanceMutex&) = delete;
    SingleInstanceMutex& operator=(const SingleInstanceMutex&) = delete;

private:
    explicit SingleInstanceMutex(UniqueHandle mutex) : _mutex(std::move(mutex)) {}
    UniqueHandle _mutex;
};

// Restores the top-level window titled `title` (of any class), un-minimising it, and brings
// it to the foreground; false when no such window exists.
bool ActivateWindowTitled(const wchar_t* title);

}  // namespace orvanel::os::win32
