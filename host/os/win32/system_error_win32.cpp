/*
 * Maps the portable error helpers onto Win32: messages come from FormatWindowsError, and not-found
 * checks compare against the file and path error codes.
 */
#include <windows.h>

#include "host/os/system_error.h"
#include "host/os/win32/text.h"

namespace orvanel::os {

std::string SystemErrorText(std::uint32_t code) {
    return win32::FormatWindowsError(code);
}

bool IsNotFound(const OsStatus& status) {
    return status.code() == ERROR_FILE_NOT_FOUND;
}

bool IsPathNotFound(const OsStatus& status) {
    return status.code() == ERROR_PATH_NOT_FOUND;
}

std::uint32_t LastSystemErrorCode() {
    return ::GetLastError();
}

}  // namespace orvanel::os
