#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "host/os/system_error.h"

// File helpers shared by the Linux stand-ins.
namespace orvanel::os::linux_backend {

// mkdir -p; directories that are made get `mode`.
OsStatus MakeDirectories(const std::string& path, mode_t mode);
// Reads exactly `size` bytes; a short read fails with EIO.
OsStatus ReadExactly(int fd, void* buffer, std::size_t size);
OsStatus WriteAll(int fd, std::span<const std::uint8_t> content);
// Opens `path` with O_WRONLY | O_CREAT | `extraFlags` and `mode`, writes everything, fsyncs
// and closes it.
OsStatus WriteNewFile(const std::string& path, std::span<const std::uint8_t> content, int extraFlags,
                      mode_t mode);
// fsync of the directory that holds `path`, so that a rename in it is on disk.
OsStatus SyncDirectoryOf(const std::string& path);

}  // namespace orvanel::os::linux_backend
