#pragma once

#include <string>

namespace orvanel::host {

// Where the host finds what it starts: the Xray core in "runtime" beside the executable,
// and the executable itself for the watchdog. The watchdog's name is fixed ("Orvanel.exe";
// "Orvanel" on Linux) and does not follow the name under which the host runs. Tests give a
// laid-out temporary copy.
class HostPaths {
public:
    explicit HostPaths(std::string executableDirectory) : _directory(std::move(executableDirectory)) {}
    // The directory of the running executable.
    static HostPaths OfRunningExecutable();

    const std::string& executableDirectory() const { return _directory; }
    std::string runtimeDirectory() const;
    std::string coreExecutable() const;
    std::string watchdogExecutable() const;

private:
    std::string _directory;
};

}  // namespace orvanel::host
