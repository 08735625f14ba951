#include <cstdlib>
#include <string>
#include <vector>

#include "host/os/local_app_data.h"

namespace orvanel::os {
namespace {

// QDir::cleanPath's rules, which the application applies to the same variables: repeated
// separators collapse, "." parts go, ".." removes the part before it, no trailing separator.
std::string Trimmed(const std::string& path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string cleaned = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) cleaned += (i == 0 ? "" : "/") + parts[i];
    return cleaned.empty() ? "." : cleaned;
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
