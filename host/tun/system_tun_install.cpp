/*
 * Binds the TUN installation steps to the running system. The platform object hands each query and
 * action straight to the os layer and pauses by sleeping the calling thread. Install and uninstall
 * run the shared configuration over a new platform, so each call opens its own machine registry.
 */
#include <thread>

#include "host/os/executable_path.h"
#include "host/os/file_hash.h"
#include "host/os/machine_paths.h"
#include "host/tun/tun_client.h"
#include "host/tun/tun_install.h"

namespace orvanel::tun {
namespace {

class SystemInstallPlatform final : public TunInstallPlatform {
public:
    explicit SystemInstallPlatform(std::string executable) : _executable(std::move(executable)) {}
    std::string ExecutablePath() override {
        // An empty path given at construction falls back to this process's own executable path.
        return _executable.empty() ? os::GetExecutablePath() : _executable;
    }
    std::string HashFileSha256(const std::string& path) override {
        return os::HashFileSha256(std::filesystem::u8path(path));
    }
    os::OsStatus ProgramFilesDirectory(std::string& directory) override {
        return os::ProgramFilesDirectory(directory);
    }
    os::OsStatus OpenServiceManager(bool allAccess, std::unique_ptr<os::ServiceManager>& manager) override {
        return os::OpenServiceManager(allAccess, manager);
    }
    os::Registry& MachineRegistry() override { return *_machine; }
    bool TunStatusCall() override {
        // Makes one call through a new system client, sending this process's id. Only an ok result
        // counts as success.
        return SystemTunServiceClient().CallTunService(1, {}, CurrentProcessId()).ok;
    }
    std::string CurrentUserSid() override { return os::GetCurrentUserSid(); }
    bool IsUserAccountSid(const std::string& sid) override { return os::IsUserAccountSid(sid); }
    os::OsStatus RunElevated(const std::string& executable, const std::vector<std::string>& arguments,
                             std::unique_ptr<ElevatedProcess>& process) override {
        return os::RunElevated(executable, arguments, process);
    }
    std::unique_ptr<os::ProcessWaitHandle> OpenProcessForWait(std::uint32_t pid) override {
        return os::OpenProcessForWait(pid);
    }
    void Pause(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

private:
    std::string _executable;
    // Opened once while the platform is built, and handed out by reference for the object's whole
    // life.
    std::unique_ptr<os::Registry> _machine = os::OpenLocalMachineRegistry();
};

}  // namespace

std::unique_ptr<TunInstallPlatform> SystemTunInstallPlatform(std::string executable) {
    return std::make_unique<SystemInstallPlatform>(std::move(executable));
}

int InstallTunService(const std::vector<std::string>& arguments) {
    // Install passes true with the caller's arguments, while uninstall passes false with none.
    // Both use an empty executable, so the running executable's own path is used.
    return ConfigureTunService(*SystemTunInstallPlatform(), {}, true, arguments);
}

int UninstallTunService() {
    return ConfigureTunService(*SystemTunInstallPlatform(), {}, false, {});
}

}  // namespace orvanel::tun
