/*
 * Waits for another process to end through a Linux pidfd: OpenProcessForWait opens one for a
 * process id, and the handle polls it, since a pidfd becomes readable once its process has exited.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/os/linux/file_descriptor.h"
#include "host/os/process.h"

namespace orvanel::os {
namespace {

// A pidfd: it refers to the process it was opened for, never to a later one with the same id.
class PidfdHandle final : public ProcessWaitHandle {
public:
    explicit PidfdHandle(int fd) : _fd(fd) {}

    bool HasExited() override { return WaitForExit(std::chrono::milliseconds(0)); }

    // Polls for at most `limit`; a signal that interrupts poll leads to a new poll with only the
    // time still left, e.g. 500 ms interrupted after 200 ms retries with about 300 ms. A negative
    // limit polls without waiting.
    bool WaitForExit(std::chrono::milliseconds limit) override {
        pollfd ready{_fd.Get(), POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            const int count = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left, 0)));
            if (count == 1) return true;
            if (count == 0 || errno != EINTR) return false;
        }
    }

    std::unique_ptr<ProcessWaitHandle> Duplicate() const override {
        // The copy refers to the same process and is closed on exec; a failed duplicate gives
        // null.
        const int copy = ::fcntl(_fd.Get(), F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return nullptr;
        return std::make_unique<PidfdHandle>(copy);
    }

    std::intptr_t NativeHandle() const override { return _fd.Get(); }

private:
    linux_backend::Fd _fd;
};

}  // namespace

std::unique_ptr<ProcessWaitHandle> OpenProcessForWait(std::uint32_t pid) {
    if (pid == 0) return nullptr;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) return nullptr;
    return std::make_unique<PidfdHandle>(fd);
}

}  // namespace orvanel::os
