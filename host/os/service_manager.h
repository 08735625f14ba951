#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/os/system_error.h"

namespace orvanel::os {

// Service states (the Win32 SERVICE_* numbers).
enum class ServiceState : std::uint32_t { stopped = 1, startPending = 2, stopPending = 3, running = 4 };

struct ServiceStatusInfo {
    ServiceState state = ServiceState::stopped;
    std::uint32_t processId = 0;  // 0 while stopped
};

// An own-process, demand-start service running as LocalSystem with normal error control.
struct ServiceConfig {
    std::string displayName;
    // The command line: the executable in double quotes, then the arguments.
    std::string binaryPath;
};

// One service, opened with the rights its caller asked for.
class ServiceHandle {
public:
    virtual ~ServiceHandle() = default;
    // A service that runs already gives a status for which IsServiceAlreadyRunning holds.
    virtual OsStatus Start() = 0;
    virtual OsStatus QueryStatus(ServiceStatusInfo& status) = 0;
    // Sends the STOP control.
    virtual OsStatus Stop() = 0;
    // Demand start and the new command line; type, error control, account and name stay.
    virtual OsStatus ChangeBinaryPath(const std::string& binaryPath) = 0;
    virtual OsStatus Delete() = 0;
    // Sets the service object's DACL from SDDL text (revision 1).
    virtual OsStatus SetSecurity(const std::string& sddl) = 0;
};

enum class ServiceAccess { startAndQuery, queryStatus, all };

class ServiceManager {
public:
    virtual ~ServiceManager() = default;
    // A service that does not exist gives a status for which IsServiceMissing holds.
    virtual OsStatus OpenService(std::string_view name, ServiceAccess access,
                                 std::unique_ptr<ServiceHandle>& service) = 0;
    virtual OsStatus CreateService(std::string_view name, const ServiceConfig& config,
                                   std::unique_ptr<ServiceHandle>& service) = 0;
};

// Windows: OpenSCManager with connect rights only, or with all access. Linux: the stand-in
// manager over the machine hive (see host/README.md); all access belongs to the account that
// owns the machine root.
OsStatus OpenServiceManager(bool allAccess, std::unique_ptr<ServiceManager>& manager);

bool IsServiceMissing(const OsStatus& status);
bool IsServiceAlreadyRunning(const OsStatus& status);

// The service process's side.
inline constexpr std::uint32_t kServiceControlStop = 1;
inline constexpr std::uint32_t kServiceControlShutdown = 5;

// Reports the service's state to the manager (with STOP and SHUTDOWN accepted while
// running). Windows: SetServiceStatus on the handle of the registration.
class ServiceStatusReporter {
public:
    virtual ~ServiceStatusReporter() = default;
    virtual void Report(ServiceState state) = 0;
};

// Hands the process to the service manager, which runs `serviceMain` as the service `name`;
// returns when the service has stopped. Fails when the process was not started by the
// manager (Linux: without ORVANEL_SCM_CONTROL naming the control socket).
OsStatus RunServiceDispatcher(std::string_view name, std::function<void()> serviceMain);

// From within `serviceMain`: the handler receives the controls on a thread of the manager's.
OsStatus RegisterServiceControlHandler(std::string_view name, std::function<void(std::uint32_t)> handler,
                                       std::unique_ptr<ServiceStatusReporter>& reporter);

}  // namespace orvanel::os
