/*
 * Carries out file operations on UTF-8 paths by converting them to UTF-16 for the wide Win32
 * calls, and reports each outcome as an OsStatus built from a system error code. Text that does
 * not convert fails with ERROR_INVALID_NAME before any call. The operations are: creating a
 * directory with its missing parents, telling whether a path names a regular file, reading a file
 * whole up to a size limit, and replacing a file by writing a flushed temporary file and then
 * moving it over the target.
 */
#include <windows.h>

#include <limits>

#include "host/os/files.h"
#include "host/os/win32/handle.h"
#include "host/os/win32/text.h"

namespace orvanel::os {
namespace {

using win32::UniqueHandle;

OsStatus LastError() {
    return OsStatus::FromCode(::GetLastError());
}

// A UTF-8 path as the system takes it; false for text that is not valid UTF-8.
bool WidePath(const std::string& path, std::wstring& wide) {
    wide = win32::Utf8ToWide(path);
    return !wide.empty();
}

OsStatus InvalidPath() {
    return OsStatus::FromCode(ERROR_INVALID_NAME);
}

// The path without its last component, or empty at a root ("C:\", "\\server\share\").
std::wstring ParentOf(const std::wstring& path) {
    // Trailing runs of separators are skipped, and a drive's colon marks a root. "C:\a\b" gives
    // "C:\a"; "C:\a" gives empty, because the character before its separator is ':'.
    auto end = path.find_last_of(L"\\/");
    if (end == std::wstring::npos) return {};
    while (end > 0 && (path[end - 1] == L'\\' || path[end - 1] == L'/')) --end;
    if (end == 0 || path[end - 1] == L':') return {};
    return path.substr(0, end);
}

OsStatus CreateTree(const std::wstring& path) {
    if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
    const DWORD error = ::GetLastError();
    // The system also reports this when the name is an existing file, and only an existing
    // directory counts as success.
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
        return OsStatus::FromCode(error);
    }
    // Only a missing parent is worth recursing over; any other failure is final.
    if (error != ERROR_PATH_NOT_FOUND) return OsStatus::FromCode(error);
    const auto parent = ParentOf(path);
    // Stops at a root, or at a path ParentOf cannot shorten, so the recursion always ends.
    if (parent.empty() || parent == path) return OsStatus::FromCode(error);
    if (auto status = CreateTree(parent); !status.ok()) return status;
    // After the parents exist the directory is created again. If something else created it in
    // between, that also counts as success.
    if (::CreateDirectoryW(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) return {};
    return LastError();
}

}  // namespace

OsStatus CreateDirectoryTree(const std::string& path) {
    std::wstring wide;
    if (!WidePath(path, wide)) return InvalidPath();
    while (wide.size() > 3 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
    // Trailing separators have been dropped, down to three characters so "C:\" keeps its own, so
    // that the last component ParentOf removes is a real name.
    return CreateTree(wide);
}

// `isRegularFile` stays false on every failure, and the status tells a failure apart from a path
// that names a directory or device.
OsStatus ExamineRegularFile(const std::string& path, bool& isRegularFile) {
    isRegularFile = false;
    std::wstring wide;
    if (!WidePath(path, wide)) return InvalidPath();
    // Opening with no access follows links and also opens directories (backup semantics), so
    // the answer is about what the path finally names.
    UniqueHandle file(::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return LastError();
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) return {};  // a device such as NUL
    if (!::GetFileInformationByHandle(file.Get(), &information)) return LastError();
    isRegularFile = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return {};
}

OsStatus ReadSmallFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& content,
                       bool& tooLarge) {
    content.clear();
    tooLarge = false;
    std::wstring wide;
    if (!WidePath(path, wide)) return InvalidPath();
    UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return LastError();
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) return LastError();
    // A file over the limit, or over what one ReadFile can take, is reported through `tooLarge`
    // with a success status and empty content. A negative size takes the same path.
    if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > limit ||
        static_cast<unsigned long long>(size.QuadPart) > std::numeric_limits<DWORD>::max()) {
        tooLarge = true;
        return {};
    }
    const auto expected = static_cast<DWORD>(size.QuadPart);
    std::vector<std::uint8_t> bytes(expected);
    DWORD read = 0;
    if (!::ReadFile(file.Get(), bytes.data(), expected, &read, nullptr)) return LastError();
    // One read must give the whole file; fewer bytes means it changed under us.
    if (read != expected) return OsStatus::FromCode(ERROR_HANDLE_EOF);
    content = std::move(bytes);
    return {};
}

OsStatus ReplaceFileDurably(const std::string& path, std::span<const std::uint8_t> content) {
    std::wstring target;
    if (!WidePath(path, target)) return InvalidPath();
    // Checked here because the size is narrowed to DWORD for the single WriteFile below.
    if (content.size() > std::numeric_limits<DWORD>::max()) return OsStatus::FromCode(ERROR_FILE_TOO_LARGE);
    // The temporary file sits next to the target, so the move is a rename within one directory.
    const std::wstring temporary = target + L".tmp";
    DWORD error = ERROR_SUCCESS;
    {
        // Hidden, so that a temporary file left by a crash stays out of the user's way; the
        // next write of the key overwrites it.
        UniqueHandle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (!file) return LastError();
        DWORD written = 0;
        const auto size = static_cast<DWORD>(content.size());
        if (!::WriteFile(file.Get(), content.data(), size, &written, nullptr)) {
            error = ::GetLastError();
        } else if (written != size) {
            error = ERROR_WRITE_FAULT;
        } else if (!::FlushFileBuffers(file.Get())) {
            error = ::GetLastError();
        }
    }
    // The move runs only after the block has closed the temporary file's handle. That handle was
    // opened with no sharing, so the move could not proceed while it stayed open.
    if (error == ERROR_SUCCESS && !::MoveFileExW(temporary.c_str(), target.c_str(),
                                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = ::GetLastError();
    }
    if (error == ERROR_SUCCESS) return {};
    ::DeleteFileW(temporary.c_str());
    return OsStatus::FromCode(error);
}

OsStatus RemoveFile(const std::string& path) {
    std::wstring wide;
    if (!WidePath(path, wide)) return InvalidPath();
    if (::DeleteFileW(wide.c_str())) return {};
    return LastError();
}

}  // namespace orvanel::os
