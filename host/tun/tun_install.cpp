/*
 * Installs, uninstalls and prepares the TUN service through the TunInstallPlatform interface. The
 * elevated installer resolves the allowed user's SID, stores it in the machine registry, stops any
 * existing service and waits for its process to end, replaces the service directory with a copy of
 * the executable's folder, then points or creates the service at that copy and sets its
 * permissions. The uninstaller stops and deletes the service, then removes its directory and
 * registry key. EnsureTunService, on the user's side, starts the installed copy when its digest
 * matches the running executable and it answers a status call; otherwise it runs the installer
 * elevated and then starts the service.
 */
#include "host/tun/tun_install.h"

#include <filesystem>
#include <system_error>

#include "host/os/files.h"
#include "host/tun/tun_service.h"
#include "host/tun/tun_service_main.h"

namespace orvanel::tun {
namespace {

namespace fs = std::filesystem;

// Splits at the last forward or back slash, so "C:\\a\\b.exe" gives "b.exe"; a path without a
// separator comes back whole.
std::string FileNameOf(const std::string& path) {
    const auto at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// A path without a separator gives an empty string, which Install treats as a failure.
std::string DirectoryOf(const std::string& path) {
    const auto at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

// A failed status query counts as not yet in the state. Each miss is followed by a pause, so the
// defaults wait about 100 × 100 ms = 10 s for an install stop and 50 × 100 ms = 5 s for a start.
bool WaitForState(os::ServiceHandle& service, os::ServiceState wanted, int polls,
                  TunInstallPlatform& platform, std::chrono::milliseconds pause) {
    for (int poll = 0; poll < polls; ++poll) {
        os::ServiceStatusInfo status;
        if (service.QueryStatus(status).ok() && status.state == wanted) return true;
        platform.Pause(pause);
    }
    return false;
}

// Whether `inner` is `outer` or lies below it, comparing canonical paths.
bool IsWithin(const fs::path& inner, const fs::path& outer) {
    std::error_code error;
    const fs::path a = fs::weakly_canonical(inner, error);
    if (error) return true;  // undecidable: treat as inside, which refuses the copy
    const fs::path b = fs::weakly_canonical(outer, error);
    if (error) return true;
    // Each component of `outer` must match `inner` at the same position; `inner` running out first
    // means it lies above `outer`, so the answer is false.
    auto i = a.begin();
    for (auto o = b.begin(); o != b.end(); ++o, ++i) {
        if (o->empty()) continue;
        if (i == a.end() || *i != *o) return false;
    }
    return true;
}

// Copies the tree of `source` into `target`, overwriting files and leaving out the subtree
// of `target` itself (the installer never copies into its own copy).
bool CopyTree(const fs::path& source, const fs::path& target, const fs::path& excluded) {
    std::error_code error;
    fs::create_directories(target, error);
    if (error) return false;
    // Iteration stops at the first error; subdirectories are handled by recursion into the same
    // function.
    for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        const fs::path from = it->path();
        // `excluded` is the target root, so a target lying inside the source is never copied into
        // itself.
        if (IsWithin(from, excluded)) continue;
        const fs::path to = target / from.filename();
        if (it->is_directory(error)) {
            if (!CopyTree(from, to, excluded)) return false;
        } else if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, error)) {
            return false;
        }
        // Catches an error from is_directory, which otherwise would be taken as "not a directory".
        if (error) return false;
    }
    return !error;
}

// The service's process, opened while its id is still the service's: once the service has
// stopped, the id may name another process.
std::unique_ptr<os::ProcessWaitHandle> OpenServiceProcess(TunInstallPlatform& platform,
                                                          const os::ServiceStatusInfo& status) {
    // A process id of 0 means none was reported; the null handle then makes callers skip the exit
    // wait.
    return status.processId == 0 ? nullptr : platform.OpenProcessForWait(status.processId);
}

int Install(TunInstallPlatform& platform, const TunInstallTimings& timings,
            const std::vector<std::string>& arguments) {
    std::unique_ptr<os::ServiceManager> manager;
    // Every failure exits with 1, the code EnsureTunService reads back from the elevated process.
    if (!platform.OpenServiceManager(true, manager).ok()) return 1;
    std::unique_ptr<os::ServiceHandle> service;
    // A missing service is no error: `service` stays null and a new service is created after the
    // copy.
    if (auto opened = manager->OpenService(kTunServiceName, os::ServiceAccess::all, service);
        !opened.ok() && !os::IsServiceMissing(opened)) {
        return 1;
    }

    // The user who asked for the installation, not the administrator who approved it.
    std::string sid;
    // The first argument with the prefix wins. A SID given there must name a user account; without
    // one, the current user's SID is used, and an empty SID fails.
    bool sidGiven = false;
    for (const auto& argument : arguments) {
        if (argument.rfind(kTunUserFlagPrefix, 0) == 0) {
            sid = argument.substr(std::string(kTunUserFlagPrefix).size());
            sidGiven = true;
            break;
        }
    }
    if (sidGiven ? !platform.IsUserAccountSid(sid) : (sid = platform.CurrentUserSid()).empty()) return 1;

    const std::string executable = platform.ExecutablePath();
    const std::string source = DirectoryOf(executable);
    std::string serviceDirectory;
    if (executable.empty() || source.empty() || !GetServiceDirectory(platform, serviceDirectory).ok())
        return 1;
    // Refuses when the executable's folder already is the service directory or lies inside it,
    // because the directory is removed before it is copied.
    if (IsWithin(fs::u8path(source), fs::u8path(serviceDirectory))) return 1;

    {
        std::unique_ptr<os::RegistryKey> key;
        // The SID is recorded before the service is touched, so a later failure still leaves it
        // written.
        if (!platform.MachineRegistry().CreateKey(kOrvanelMachineKey, key).ok()) return 1;
        const auto value = os::RegistryString(sid);
        if (!key->SetValue(kAllowedTunSidValue, value.type, value.data).ok()) return 1;
    }

    if (service) {
        os::ServiceStatusInfo status;
        // Queried before Stop, so the process id still belongs to the service.
        service->QueryStatus(status);
        const auto process = OpenServiceProcess(platform, status);
        if (status.state != os::ServiceState::stopped) service->Stop();
        // The wait runs even for a service already stopped; not reaching STOPPED within
        // installStopPolls ends the installation.
        if (!WaitForState(*service, os::ServiceState::stopped, timings.installStopPolls, platform,
                          timings.poll))
            return 1;
        if (process && !process->WaitForExit(timings.oldProcessWait)) return 1;
    }

    std::error_code error;
    // With an error_code, removing a path that does not exist is no error, so a first installation
    // passes.
    fs::remove_all(fs::u8path(serviceDirectory), error);
    if (error) return 1;
    if (!CopyTree(fs::u8path(source), fs::u8path(serviceDirectory), fs::u8path(serviceDirectory))) return 1;

    // The quotes keep a path with spaces, as under the program files folder, one argument.
    const std::string binaryPath =
        "\"" + os::JoinPath(serviceDirectory, FileNameOf(executable)) + "\" --orvanel-tun-service";
    // An existing service is pointed at the new copy instead of being created again.
    if (service) {
        if (!service->ChangeBinaryPath(binaryPath).ok()) return 1;
    } else if (!manager->CreateService(kTunServiceName, {kTunServiceDisplayName, binaryPath}, service).ok()) {
        return 1;
    }
    // The permissions come last; the exit code is 0 only when every step before succeeded.
    return service->SetSecurity(ServiceDacl(sid)).ok() ? 0 : 1;
}

// Best effort: once the manager is open, every later step's failure is ignored and the exit code
// is 0.
int Uninstall(TunInstallPlatform& platform, const TunInstallTimings& timings) {
    std::unique_ptr<os::ServiceManager> manager;
    if (!platform.OpenServiceManager(true, manager).ok()) return 1;
    std::unique_ptr<os::ServiceHandle> service;
    if (manager->OpenService(kTunServiceName, os::ServiceAccess::all, service).ok()) {
        os::ServiceStatusInfo status;
        service->QueryStatus(status);
        const auto process = OpenServiceProcess(platform, status);
        // Stop is sent whatever the state, and Delete follows even when STOPPED was never reached.
        service->Stop();
        const bool stopped = WaitForState(*service, os::ServiceState::stopped, timings.uninstallStopPolls,
                                          platform, timings.poll);
        // STOPPED may be reported before the process has ended; a service deleted while its
        // process still runs stays behind until it is deleted once more.
        if (stopped && process) process->WaitForExit(timings.oldProcessWait);
        service->Delete();
        service.reset();
    }
    std::string serviceDirectory;
    if (GetServiceDirectory(platform, serviceDirectory).ok()) {
        std::error_code ignored;
        fs::remove_all(fs::u8path(serviceDirectory), ignored);
    }
    platform.MachineRegistry().DeleteKeyTree(kOrvanelMachineKey);
    return 0;
}

}  // namespace

std::string ServiceDacl(const std::string& allowedSid) {
    return "D:P(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;LCRPRC;;;" + allowedSid +
           ")";
}

os::OsStatus GetServiceDirectory(TunInstallPlatform& platform, std::string& directory) {
    std::string programFiles;
    if (auto status = platform.ProgramFilesDirectory(programFiles); !status.ok()) return status;
    // An empty folder counts as a failure, with code 2, instead of giving a relative path.
    if (programFiles.empty()) return os::OsStatus::Failure(2, "no program files folder");
    directory = os::JoinPath(os::JoinPath(programFiles, "Orvanel"), "Service");
    return {};
}

bool StartInstalledService(TunInstallPlatform& platform, const TunInstallTimings& timings,
                           std::string& message) {
    std::unique_ptr<os::ServiceManager> manager;
    // Opened without full access; starting and querying are the rights the service's permissions
    // give the allowed user.
    if (!platform.OpenServiceManager(false, manager).ok()) {
        message = kNoServiceManager;
        return false;
    }
    std::unique_ptr<os::ServiceHandle> service;
    if (!manager->OpenService(kTunServiceName, os::ServiceAccess::startAndQuery, service).ok()) {
        message = kServiceNotOpened;
        return false;
    }
    // A service that is already running counts as started, and its RUNNING state is still
    // confirmed by the poll.
    if (auto started = service->Start(); !started.ok() && !os::IsServiceAlreadyRunning(started)) {
        message = kServiceNotStarted;
        return false;
    }
    if (WaitForState(*service, os::ServiceState::running, timings.startPolls, platform, timings.poll))
        return true;
    message = kServiceDidNotStart;
    return false;
}

bool EnsureTunService(TunInstallPlatform& platform, const TunInstallTimings& timings, std::string& message) {
    const std::string executable = platform.ExecutablePath();
    std::string serviceDirectory;
    // Fast path: an empty digest, a file that could not be read, never counts as a match.
    if (!executable.empty() && GetServiceDirectory(platform, serviceDirectory).ok()) {
        const std::string running = platform.HashFileSha256(executable);
        if (!running.empty() &&
            running == platform.HashFileSha256(os::JoinPath(serviceDirectory, FileNameOf(executable)))) {
            std::string ignored;
            // Both the start and an answered status call are needed; the start's message is
            // dropped because the installer path follows.
            if (StartInstalledService(platform, timings, ignored) && platform.TunStatusCall()) return true;
        }
    }

    std::unique_ptr<ElevatedProcess> installer;
    const std::vector<std::string> arguments = {"--orvanel-install-tun-service",
                                                kTunUserFlagPrefix + platform.CurrentUserSid()};
    // Any failure to launch, the user's refusal included, is reported as needing approval.
    if (executable.empty() || !platform.RunElevated(executable, arguments, installer).ok() || !installer) {
        message = kApprovalRequired;
        return false;
    }
    const bool ended = installer->WaitForExit(timings.installerWait);
    // An installer that has not ended within installerWait gives no exit code and counts as a
    // failed installation.
    const auto exitCode = ended ? installer->ExitCode() : std::nullopt;
    if (!exitCode || *exitCode != 0) {
        message = kInstallationFailed;
        return false;
    }
    return StartInstalledService(platform, timings, message);
}

int ConfigureTunService(TunInstallPlatform& platform, const TunInstallTimings& timings, bool install,
                        const std::vector<std::string>& arguments) {
    return install ? Install(platform, timings, arguments) : Uninstall(platform, timings);
}

}  // namespace orvanel::tun
