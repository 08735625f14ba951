#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/os/system_error.h"

namespace orvanel::os {

// The separator of native paths: '\\' on Windows, '/' on Linux. Paths are UTF-8.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// `base` and `leaf` joined with one separator.
std::string JoinPath(std::string_view base, std::string_view leaf);

// Creates the directory and every missing parent; an existing directory is success.
OsStatus CreateDirectoryTree(const std::string& path);

// Whether `path` names a regular file (symbolic links followed). A path that does not exist
// gives a status for which IsNotFound or IsPathNotFound holds.
OsStatus ExamineRegularFile(const std::string& path, bool& isRegularFile);

// Opens an existing file for reading (shared for reading), checks its size and reads it in
// one go. A file larger than `limit` sets `tooLarge` and reads nothing. A file that does not
// exist gives a status for which IsNotFound or IsPathNotFound holds. A read that returns
// fewer bytes than the size fails.
OsStatus ReadSmallFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& content,
                       bool& tooLarge);

// Replaces the file at `path` with `content` in one step: writes `path` + ".tmp" (Windows:
// no sharing, hidden, flushed; Linux: mode 0600, fsync), then moves it over `path` (Windows:
// MoveFileEx with replace and write-through; Linux: rename, then fsync of the directory).
// After a crash `path` holds the old or the new content. On failure the temporary file is
// deleted and the status is that of the call that failed.
OsStatus ReplaceFileDurably(const std::string& path, std::span<const std::uint8_t> content);

// Deletes a file. One that does not exist gives a status for which IsNotFound or
// IsPathNotFound holds.
OsStatus RemoveFile(const std::string& path);

}  // namespace orvanel::os
