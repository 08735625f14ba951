#include <cerrno>
#include <cstring>

#include "host/os/system_error.h"

namespace orvanel::os {

std::string SystemErrorText(std::uint32_t code) {
    // strerror is not thread-safe; the GNU strerror_r gives a pointer that may or may not be
    // the buffer.
    char buffer[256];
    const char* text = ::strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : "error " + std::to_string(code);
}

bool IsNotFound(const OsStatus& status) {
    return status.code() == ENOENT;
}

bool IsPathNotFound(const OsStatus& status) {
    return status.code() == ENOENT || status.code() == ENOTDIR;
}

std::uint32_t LastSystemErrorCode() {
    return static_cast<std::uint32_t>(errno);
}

}  // namespace orvanel::os
