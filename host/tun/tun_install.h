#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/os/registry.h"
#include "host/os/service_manager.h"
#include "host/os/system_error.h"
#include "host/os/tun_service_os.h"

namespace orvanel::tun {

inline constexpr char kTunServiceDisplayName[] = "Orvanel TUN Service";
inline constexpr char kTunUserFlagPrefix[] = "--orvanel-tun-user=";

inline constexpr char kApprovalRequired[] = "Administrator approval is required to install the TUN service.";
inline constexpr char kInstallationFailed[] = "The TUN service installation failed.";
inline constexpr char kNoServiceManager[] = "Could not open Windows Service Control Manager.";
inline constexpr char kServiceNotOpened[] = "The installed TUN service could not be opened.";
inline constexpr char kServiceNotStarted[] = "The installed TUN service could not be started.";
inline constexpr char kServiceDidNotStart[] = "The Orvanel TUN service did not start.";

// The service object's permissions: LocalSystem may run it, the Administrators own it, the
// allowed user may only query its status, start it and read these permissions.
std::string ServiceDacl(const std::string& allowedSid);

struct TunInstallTimings {
    std::chrono::milliseconds installerWait{30'000};
    int startPolls = 50;
    int installStopPolls = 100;
    int uninstallStopPolls = 50;
    std::chrono::milliseconds poll{100};
    std::chrono::milliseconds oldProcessWait{5'000};
};

using os::ElevatedProcess;

// What installation needs of the system.
class TunInstallPlatform {
public:
    virtual ~TunInstallPlatform() = default;
    // The running executable's full path.
    virtual std::string ExecutablePath() = 0;
    virtual std::string HashFileSha256(const std::string& path) = 0;
    // The program files folder (Windows: its known folder).
    virtual os::OsStatus ProgramFilesDirectory(std::string& directory) = 0;
    virtual os::OsStatus OpenServiceManager(bool allAccess, std::unique_ptr<os::ServiceManager>& manager) = 0;
    virtual os::Registry& MachineRegistry() = 0;
    // One status call over the pipe: true when the service answered success.
    virtual bool TunStatusCall() = 0;
    // The string SID of the user of this process's token; empty on failure.
    virtual std::string CurrentUserSid() = 0;
    // Whether `sid` is a valid SID of a user account (Windows: LookupAccountSid gives
    // SidTypeUser; Linux: "S-1-22-1-<uid>" of an existing account).
    virtual bool IsUserAccountSid(const std::string& sid) = 0;
    // Starts `executable` with administrator rights (Windows: "runas", hidden). A refusal,
    // the user's included, is a failure.
    virtual os::OsStatus RunElevated(const std::string& executable, const std::vector<std::string>& arguments,
                                     std::unique_ptr<ElevatedProcess>& process) = 0;
    // Nothing when the process is gone or cannot be opened.
    virtual std::unique_ptr<os::ProcessWaitHandle> OpenProcessForWait(std::uint32_t pid) = 0;
    virtual void Pause(std::chrono::milliseconds duration) = 0;
};

// "<program files>/Orvanel/Service", or the failure to find the program files folder.
os::OsStatus GetServiceDirectory(TunInstallPlatform& platform, std::string& directory);

// The UI process's side ("prepare"): true once the installed copy is identical to the
// running executable, started and answering; installs it elevated first when needed.
bool EnsureTunService(TunInstallPlatform& platform, const TunInstallTimings& timings, std::string& message);
bool StartInstalledService(TunInstallPlatform& platform, const TunInstallTimings& timings,
                           std::string& message);

// The installer and uninstaller roles: the process exit code. `arguments` are the command
// line's arguments after the program name; the installer takes the requesting user's SID
// from the argument after its flag.
int ConfigureTunService(TunInstallPlatform& platform, const TunInstallTimings& timings, bool install,
                        const std::vector<std::string>& arguments);

// The product's platform. The running executable is this process's unless `executable`
// names another (tests run the installation for a laid-out copy).
std::unique_ptr<TunInstallPlatform> SystemTunInstallPlatform(std::string executable = {});

// The executable's installer and uninstaller roles over the real system: their exit codes.
int InstallTunService(const std::vector<std::string>& arguments);
int UninstallTunService();

}  // namespace orvanel::tun
