/*
 * Counts live processes running a given executable by comparing each numeric /proc entry's exe
 * link with the file's canonical path, and makes a private copy of an executable inside a
 * temporary directory. The copy lasts as long as the PrivateStandinCore object, whose
 * QTemporaryDir removes the directory when it is destroyed.
 */
#include "tools/standin_core/testing/standin_processes.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace orvanel::testing {

namespace fs = std::filesystem;

int runningProcessesOf(const std::string& executable) {
    std::error_code error;
    const auto wanted = fs::canonical(executable, error);
    // A file that does not exist or cannot be resolved has no processes, so the count is 0.
    if (error) return 0;
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        // Only all-digit names under /proc are processes; "self" or "sys" are skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        // A zombie has no executable link any more; only live processes count.
        const auto target = fs::read_symlink(entry.path() / "exe", linkError);
        if (!linkError && target == wanted) ++count;
    }
    return count;
}

PrivateStandinCore::PrivateStandinCore(const std::string& standinPath) {
    if (!_directory.isValid()) throw std::runtime_error("no temporary directory for the stand-in core");
    const auto runtime = fs::path(_directory.path().toStdString()) / "core copy" / "runtime";
    // Without an error_code these filesystem calls throw on failure, so a constructed object
    // always has its copy.
    fs::create_directories(runtime);
    _path = (runtime / "xray").string();
    fs::copy_file(standinPath, _path);
}

}  // namespace orvanel::testing
