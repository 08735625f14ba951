/*
 * Lets one user-interface process per session claim a named mutex, and lets later processes bring
 * the first one's window forward. Acquire reports which of the three outcomes applies.
 */
#include "host/os/win32/single_instance_win32.h"

#include <windows.h>

namespace orvanel::os::win32 {

SingleInstanceMutex::Outcome SingleInstanceMutex::Acquire(const wchar_t* name,
                                                          std::unique_ptr<SingleInstanceMutex>& held) {
    // Cleared first, so that `held` is empty for every outcome but first.
    held.reset();
    UniqueHandle mutex(::CreateMutexW(nullptr, TRUE, name));
    if (!mutex) return Outcome::failed;
    // The handle of an existing mutex comes without ownership.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) return Outcome::alreadyRunning;
    held.reset(new SingleInstanceMutex(std::move(mutex)));
    return Outcome::first;
}

// Releases ownership in the destructor body, before the member handle itself is destroyed.
SingleInstanceMutex::~SingleInstanceMutex() {
    ::ReleaseMutex(_mutex.Get());
}

bool ActivateWindowTitled(const wchar_t* title) {
    // A null class name matches a window of any class with that exact title. Whether
    // SetForegroundWindow succeeds does not change the result.
    const HWND window = ::FindWindowW(nullptr, title);
    if (window == nullptr) return false;
    ::ShowWindow(window, SW_RESTORE);
    ::SetForegroundWindow(window);
    return true;
}

}  // namespace orvanel::os::win32
