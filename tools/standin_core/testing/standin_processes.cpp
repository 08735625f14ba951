#include "tools/standin_core/testing/standin_processes.h"

#include <filesystem>
#include <system_error>

namespace orvanel::testing {

int runningProcessesOf(const std::string& executable) {
    namespace fs = std::filesystem;
    std::error_code error;
    const auto wanted = fs::canonical(executable, error);
    if (error) return 0;
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        // A zombie has no executable link any more; only live processes count.
        const auto target = fs::read_symlink(entry.path() / "exe", linkError);
        if (!linkError && target == wanted) ++count;
    }
    return count;
}

}  // namespace orvanel::testing
