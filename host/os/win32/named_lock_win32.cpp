#include <windows.h>

#include <string>

#include "host/os/named_lock.h"
#include "host/os/win32/handle.h"
#include "host/os/win32/text.h"

namespace orvanel::os {
namespace {

// A held mutex. A Windows mutex belongs to the thread that took it, so the object must be
// destroyed on that thread.
class MutexLock final : public NamedLock {
public:
    explicit MutexLock(win32::UniqueHandle mutex) : _mutex(std::move(mutex)) {}
    ~MutexLock() override { ::ReleaseMutex(_mutex.Get()); }

private:
    win32::UniqueHandle _mutex;
};

}  // namespace

OsStatus AcquireNamedLock(std::string_view name, std::chrono::milliseconds limit,
                          std::unique_ptr<NamedLock>& lock) {
    lock.reset();
    const auto wideName = win32::Utf8ToWide("Local\\" + std::string(name));
    if (wideName.empty()) return OsStatus::FromCode(ERROR_INVALID_NAME);
    win32::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, wideName.c_str()));
    if (!mutex) return OsStatus::FromCode(::GetLastError());
    const auto count = limit.count() <= 0 ? 0 : limit.count();
    const DWORD wait = count >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(count);
    switch (::WaitForSingleObject(mutex.Get(), wait)) {
        case WAIT_OBJECT_0:
        // Its last owner died holding it: what it guarded may be half done, and whoever takes
        // it next is the one to put that right, so it counts as taken.
        case WAIT_ABANDONED:
            lock = std::make_unique<MutexLock>(std::move(mutex));
            return {};
        case WAIT_TIMEOUT:
            return OsStatus::FromCode(ERROR_TIMEOUT);
        default:
            return OsStatus::FromCode(::GetLastError());
    }
}

}  // namespace orvanel::os
