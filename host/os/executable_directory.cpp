#include "host/os/executable_path.h"

namespace orvanel::os {

std::string GetExecutableDirectory() {
    const std::string path = GetExecutablePath();
#ifdef _WIN32
    constexpr const char* separators = "\\/";
#else
    constexpr const char* separators = "/";
#endif
    auto end = path.find_last_of(separators);
    if (end == std::string::npos) return {};
    // The separators before the last component go too, except the root's own.
    while (end > 0 && std::string_view(separators).find(path[end - 1]) != std::string_view::npos) --end;
    if (end == 0) return path.substr(0, 1);
    return path.substr(0, end);
}

}  // namespace orvanel::os
