#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/os/process.h"
#include "host/os/system_error.h"
#include "host/os/tun_pipe.h"

namespace orvanel::os {

struct AdapterInfo {
    std::string friendlyName;
    std::string description;
    bool up = false;  // operationally up
    bool hasUnicastAddress = false;
};

// Every adapter of every address family. Windows: GetAdaptersAddresses into 16,384 bytes,
// once more at the size it asks for. Linux: getifaddrs, the description from
// /sys/class/net/<name>/ifalias, up meaning IFF_UP and IFF_RUNNING.
OsStatus ListNetworkAdapters(std::vector<AdapterInfo>& adapters);

// The full path of the process's executable (Windows: QueryFullProcessImageNameW, Win32
// format, into 32,768 units); empty when it cannot be opened for limited query access.
std::string GetProcessImagePath(std::uint32_t pid);

// Blocks until either process has ended or `cancel` is set.
void WaitForEitherProcess(ProcessWaitHandle& first, ProcessWaitHandle& second, const StopEvent& cancel);

// The string SID of this process's token user; empty on failure. Linux: "S-1-22-1-<uid>"
// of the effective uid.
std::string GetCurrentUserSid();

// Whether `sid` names a user account (Windows: ConvertStringSidToSid, IsValidSid and
// LookupAccountSid giving SidTypeUser; Linux: "S-1-22-1-<uid>" of an existing account).
bool IsUserAccountSid(const std::string& sid);

// A process started with administrator rights.
class ElevatedProcess {
public:
    virtual ~ElevatedProcess() = default;
    virtual bool WaitForExit(std::chrono::milliseconds limit) = 0;
    // Nothing while it runs or when it cannot be read.
    virtual std::optional<std::uint32_t> ExitCode() = 0;
};

// Windows: ShellExecuteEx with the verb "runas", hidden, keeping the process handle; the
// user's refusal is a failure. Linux: started directly when we are root, else through
// pkexec (whose refusal ends it with a non-zero code).
OsStatus RunElevated(const std::string& executable, const std::vector<std::string>& arguments,
                     std::unique_ptr<ElevatedProcess>& process);

}  // namespace orvanel::os
