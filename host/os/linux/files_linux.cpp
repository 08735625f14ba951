/*
 * Linux file operations: making a directory tree, checking for a regular file, reading a file
 * under a size limit, and replacing a file through a synced temporary and a rename. Errors come
 * back as OsStatus built from errno.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/os/files.h"
#include "host/os/linux/file_descriptor.h"
#include "host/os/linux/posix_files.h"

namespace orvanel::os {

using linux_backend::Fd;

OsStatus CreateDirectoryTree(const std::string& path) {
    // Directories it creates are accessible only to the owner.
    return linux_backend::MakeDirectories(path, 0700);
}

OsStatus ExamineRegularFile(const std::string& path, bool& isRegularFile) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return OsStatus::FromCode(errno);
    isRegularFile = S_ISREG(info.st_mode);
    return {};
}

OsStatus ReadSmallFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& content,
                       bool& tooLarge) {
    content.clear();
    tooLarge = false;
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid()) return OsStatus::FromCode(errno);
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) return OsStatus::FromCode(errno);
    // Anything but a regular file is refused with EISDIR before any read.
    if (!S_ISREG(info.st_mode)) return OsStatus::FromCode(EISDIR);
    // Oversize is not an error: success comes back with tooLarge set and content empty.
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
        tooLarge = true;
        return {};
    }
    content.resize(static_cast<std::size_t>(info.st_size));
    // The size comes from fstat; a file that shrinks meanwhile makes the read fail, and content is
    // cleared.
    if (const auto read = linux_backend::ReadExactly(file.Get(), content.data(), content.size());
        !read.ok()) {
        content.clear();
        return read;
    }
    return {};
}

OsStatus ReplaceFileDurably(const std::string& path, std::span<const std::uint8_t> content) {
    const std::string temporary = path + ".tmp";
    const auto written = linux_backend::WriteNewFile(temporary, content, O_TRUNC, 0600);
    if (!written.ok()) {
        ::unlink(temporary.c_str());
        return written;
    }
    // rename swaps the file in atomically, so readers see old or new content, never a partial one;
    // the directory sync makes the rename itself durable.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const auto failed = OsStatus::FromCode(errno);
        ::unlink(temporary.c_str());
        return failed;
    }
    return linux_backend::SyncDirectoryOf(path);
}

OsStatus RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return OsStatus::FromCode(errno);
    return {};
}

}  // namespace orvanel::os
