#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace orvanel::os {

// The outcome of one operating-system call: success, or the system's error code (Windows:
// the Win32 error code; Linux: the errno value) with its text. Code 0 is success on both.
// Portable code never compares codes: it asks the named predicates below.
class OsStatus {
public:
    // Success.
    OsStatus() = default;
    // A failure whose text is the system's own text for `code` (SystemErrorText).
    static OsStatus FromCode(std::uint32_t code);
    // A failure with a text of the caller's, for failures the system has no code of its own
    // for; `code` still chooses what the predicates answer.
    static OsStatus Failure(std::uint32_t code, std::string text) { return OsStatus(code, std::move(text)); }

    bool ok() const { return _code == 0; }
    std::uint32_t code() const { return _code; }
    // Empty on success.
    const std::string& text() const { return _text; }

private:
    OsStatus(std::uint32_t code, std::string text) : _code(code == 0 ? 1 : code), _text(std::move(text)) {}

    std::uint32_t _code = 0;
    std::string _text;
};

// The system's text for an error code, UTF-8, without trailing line breaks or NULs.
// Windows: FormatWindowsError. Linux: strerror.
std::string SystemErrorText(std::uint32_t code);

// A file, registry key or value that does not exist (Windows ERROR_FILE_NOT_FOUND; Linux
// ENOENT).
bool IsNotFound(const OsStatus& status);
// A directory on the way to the file does not exist (Windows ERROR_PATH_NOT_FOUND; Linux
// ENOENT or ENOTDIR).
bool IsPathNotFound(const OsStatus& status);

// The error code of the calling thread's last failed call (GetLastError; errno).
std::uint32_t LastSystemErrorCode();

#ifdef _WIN32
namespace win32 {
// The system's message for a Windows error code (system message table, inserts ignored,
// default language) as UTF-8, with every trailing carriage return, line feed and NUL
// removed; "Windows error " and the code in unsigned decimal when the system has no text.
// SystemErrorText on Windows. Declared with the other text helpers in host/os/win32/text.h.
std::string FormatWindowsError(std::uint32_t code);
}  // namespace win32
#endif

}  // namespace orvanel::os
