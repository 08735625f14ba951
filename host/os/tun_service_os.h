#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// A process opened for waiting only (Windows: SYNCHRONIZE; Linux: a pidfd).
class ProcessWaitHandle {
public:
    virtual ~ProcessWaitHandle() = default;
    virtual bool HasExited() = 0;
    virtual std::intptr_t NativeHandle() const = 0;
};

// Nothing when the process does not exist or cannot be opened.
std::unique_ptr<ProcessWaitHandle> OpenProcessForWait(std::uint32_t pid);

// The full path of the process's executable (Windows: QueryFullProcessImageNameW, Win32
// format, into 32,768 units); empty when it cannot be opened for limited query access.
std::string GetProcessImagePath(std::uint32_t pid);

// Blocks until either process has ended or `cancel` is set.
void WaitForEitherProcess(ProcessWaitHandle& first, ProcessWaitHandle& second, const StopEvent& cancel);

}  // namespace orvanel::os
