#pragma once

#include <unistd.h>

#include <utility>

namespace orvanel::os::linux_backend {

// Owns one file descriptor. Linux releases it even when close reports EINTR: never retried.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : _fd(fd) {}
    Fd(Fd&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            _fd = std::exchange(other._fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }

    int Get() const { return _fd; }
    bool Valid() const { return _fd >= 0; }
    void Reset() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }

private:
    int _fd = -1;
};

}  // namespace orvanel::os::linux_backend
