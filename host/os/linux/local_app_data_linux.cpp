#include <cstdlib>
#include <string>

#include "host/os/local_app_data.h"

namespace orvanel::os {
namespace {

// Drops trailing separators, keeping the root.
std::string Trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

// The same rule as the application's localAppDataDirectory(), without Qt: both sides must
// find the same directory.
std::optional<std::string> LocalAppDataPath() {
    if (const char* chosen = std::getenv("ORVANEL_LOCAL_APPDATA")) {
        if (*chosen == '\0') return std::nullopt;
        return Trimmed(chosen);
    }
    // The XDG rule: a relative $XDG_DATA_HOME is invalid and is ignored.
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome != nullptr && dataHome[0] == '/')
        return Trimmed(dataHome);
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    return Trimmed(std::string(home) + "/.local/share");
}

}  // namespace orvanel::os
