/*
 * Takes a named exclusive lock with flock on a file in the local application data directory,
 * retrying until a time limit; the lock lasts while the returned object holds the descriptor.
 */
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <thread>

#include "host/os/linux/file_descriptor.h"
#include "host/os/linux/posix_files.h"
#include "host/os/local_app_data.h"
#include "host/os/named_lock.h"

namespace orvanel::os {
namespace {

using linux_backend::Fd;

// Pause between non-blocking attempts; a wait can end up to about this much after the limit.
constexpr auto kRetryPause = std::chrono::milliseconds(2);

// flock belongs to the open file description: closing the descriptor releases it, and two
// descriptors of one process exclude each other like two processes do.
class FlockLock final : public NamedLock {
public:
    explicit FlockLock(Fd file) : _file(std::move(file)) {}

private:
    Fd _file;
};

}  // namespace

OsStatus AcquireNamedLock(std::string_view name, std::chrono::milliseconds limit,
                          std::unique_ptr<NamedLock>& lock) {
    lock.reset();
    const auto base = LocalAppDataPath();
    // Without a local application data directory there is nowhere for the lock file: ENOENT.
    if (!base) return OsStatus::FromCode(ENOENT);
    const std::string directory = *base + "/Orvanel/Locks";
    if (auto made = linux_backend::MakeDirectories(directory, 0700); !made.ok()) return made;
    const std::string path = directory + "/" + std::string(name) + ".lock";
    // O_NOFOLLOW refuses a symbolic link at the lock path.
    Fd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.Valid()) return OsStatus::FromCode(errno);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (::flock(file.Get(), LOCK_EX | LOCK_NB) == 0) {
            lock = std::make_unique<FlockLock>(std::move(file));
            return {};
        }
        // EWOULDBLOCK (held elsewhere) and EINTR mean try again; any other error ends at once.
        if (errno != EWOULDBLOCK && errno != EINTR) return OsStatus::FromCode(errno);
        // A zero limit still makes one attempt before failing with ETIMEDOUT.
        if (std::chrono::steady_clock::now() >= deadline) return OsStatus::FromCode(ETIMEDOUT);
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace orvanel::os
