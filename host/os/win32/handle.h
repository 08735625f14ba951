#pragma once

#include <windows.h>

#include <utility>

namespace orvanel::os::win32 {

// Owns one kernel handle and closes it. Both null and INVALID_HANDLE_VALUE mean none, as the
// system's calls use either.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : _handle(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : _handle(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { Reset(); }

    HANDLE Get() const { return _handle; }
    explicit operator bool() const { return _handle != nullptr && _handle != INVALID_HANDLE_VALUE; }
    HANDLE Release() { return std::exchange(_handle, nullptr); }
    void Reset(HANDLE handle = nullptr) {
        if (*this) ::CloseHandle(_handle);
        _handle = handle;
    }

private:
    HANDLE _handle = nullptr;
};

}  // namespace orvanel::os::win32
