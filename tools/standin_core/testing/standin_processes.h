#pragma once

#include <QTemporaryDir>
#include <string>

namespace orvanel::testing {

// How many running processes execute the file at `executable` (compared by canonical
// path): a test's check that no stand-in core was left behind.
int runningProcessesOf(const std::string& executable);

// A copy of the stand-in core that only one test process runs, at "<temporary
// directory>/core copy/runtime/xray" (a path with a space), so that counting its
// processes is not disturbed by other tests running the shared build's copy.
class PrivateStandinCore {
public:
    explicit PrivateStandinCore(const std::string& standinPath);
    const std::string& path() const { return _path; }

private:
    QTemporaryDir _directory;
    std::string _path;
};

}  // namespace orvanel::testing
