/*
 * Resolves, from one executable directory, the paths the host launches. The core binary sits in
 * the "runtime" subdirectory, and the watchdog is the host binary under a fixed name. Both names
 * carry the platform's executable suffix.
 */
#include "host/core/host_paths.h"

#include "host/os/executable_path.h"
#include "host/os/files.h"

namespace orvanel::host {
namespace {

#ifdef _WIN32
constexpr const char* kCoreName = "xray.exe";
constexpr const char* kHostName = "Orvanel.exe";
#else
constexpr const char* kCoreName = "xray";
constexpr const char* kHostName = "Orvanel";
#endif

}  // namespace

HostPaths HostPaths::OfRunningExecutable() {
    return HostPaths(os::GetExecutableDirectory());
}

std::string HostPaths::runtimeDirectory() const {
    return os::JoinPath(_directory, "runtime");
}

std::string HostPaths::coreExecutable() const {
    return os::JoinPath(runtimeDirectory(), kCoreName);
}

std::string HostPaths::watchdogExecutable() const {
    return os::JoinPath(_directory, kHostName);
}

}  // namespace orvanel::host
