/*
 * POSIX file helpers for the Linux backend: making nested directories, reading and writing whole
 * buffers across partial transfers and EINTR, writing and syncing a new file, and syncing a
 * directory so that a rename in it persists. Each returns OsStatus from errno.
 */
#include "host/os/linux/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/os/linux/file_descriptor.h"

namespace orvanel::os::linux_backend {

OsStatus MakeDirectories(const std::string& path, mode_t mode) {
    if (path.empty()) return OsStatus::FromCode(ENOENT);
    // Starting at 1 skips a leading slash: for "/a/b", mkdir sees "/a" and then "/a/b"; for "a/b",
    // "a" and then "a/b".
    std::size_t next = 1;
    for (;;) {
        const auto end = path.find('/', next);
        const std::string prefix = path.substr(0, end);
        // EEXIST is accepted for every prefix, even when a file holds that name; the stat below
        // catches a final part that is not a directory.
        if (!prefix.empty() && ::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
            return OsStatus::FromCode(errno);
        if (end == std::string::npos) break;
        next = end + 1;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return OsStatus::FromCode(errno);
    if (!S_ISDIR(info.st_mode)) return OsStatus::FromCode(ENOTDIR);
    return {};
}

OsStatus ReadExactly(int fd, void* buffer, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const auto count = ::read(fd, bytes + done, size - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return OsStatus::FromCode(errno);
        // read returning 0 is end of file, so the remaining bytes can never arrive.
        if (count == 0) return OsStatus::FromCode(EIO);
        done += static_cast<std::size_t>(count);
    }
    return {};
}

OsStatus WriteAll(int fd, std::span<const std::uint8_t> content) {
    std::size_t done = 0;
    while (done < content.size()) {
        // write may take fewer bytes than asked; the loop resumes from the new offset.
        const auto count = ::write(fd, content.data() + done, content.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return OsStatus::FromCode(errno);
        done += static_cast<std::size_t>(count);
    }
    return {};
}

OsStatus WriteNewFile(const std::string& path, std::span<const std::uint8_t> content, int extraFlags,
                      mode_t mode) {
    Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | extraFlags, mode));
    if (!file.Valid()) return OsStatus::FromCode(errno);
    if (auto written = WriteAll(file.Get(), content); !written.ok()) return written;
    // fsync before the Fd closes, so the content is on disk when success returns.
    if (::fsync(file.Get()) != 0) return OsStatus::FromCode(errno);
    return {};
}

OsStatus SyncDirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // "a.txt" syncs ".", "/a" syncs "/", and "/x/a" syncs "/x".
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    Fd handle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.Valid()) return OsStatus::FromCode(errno);
    if (::fsync(handle.Get()) != 0) return OsStatus::FromCode(errno);
    return {};
}

}  // namespace orvanel::os::linux_backend
