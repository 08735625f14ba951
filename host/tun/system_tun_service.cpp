/*
 * Builds the real platform setup for the tun service role and hands it to the dispatcher.
 * SystemTunServicePlatform forwards each platform call to the os layer, and SystemProcessWatch
 * wraps one OS wait handle so the exit of a process or of the core can be watched.
 * SystemTunServiceSetup fills a TunServiceSetup with that platform, the two pinned digests, a
 * registry read for the allowed SID, the run directory and two image-path functions.
 * RunTunServiceRole builds that setup and runs the dispatcher on it.
 */
#include "host/os/executable_path.h"
#include "host/os/file_hash.h"
#include "host/os/files.h"
#include "host/os/machine_paths.h"
#include "host/os/tun_service_os.h"
#include "host/tun/orvanel_tun_pins.h"
#include "host/tun/tun_service_main.h"

namespace orvanel::tun {
namespace {

class SystemProcessWatch final : public ProcessWatch {
public:
    explicit SystemProcessWatch(std::unique_ptr<os::ProcessWaitHandle> handle) : handle(std::move(handle)) {}
    // Nothing for no handle.
    static std::unique_ptr<ProcessWatch> Of(std::unique_ptr<os::ProcessWaitHandle> handle) {
        // Of is the path that keeps handle non-null, which HasExited and Duplicate rely on, since
        // both dereference it without a check.
        if (!handle) return nullptr;
        return std::make_unique<SystemProcessWatch>(std::move(handle));
    }
    bool HasExited() override { return handle->HasExited(); }
    // If the OS cannot duplicate the handle, Of turns that into a null watch.
    std::unique_ptr<ProcessWatch> Duplicate() override { return Of(handle->Duplicate()); }
    std::unique_ptr<os::ProcessWaitHandle> handle;
};

class SystemTunServicePlatform final : public TunServicePlatform {
public:
    std::string ExecutableDirectory() override { return os::GetExecutableDirectory(); }
    os::OsStatus ExamineRegularFile(const std::string& path, bool& isRegularFile) override {
        return os::ExamineRegularFile(path, isRegularFile);
    }
    std::string HashFileSha256(const std::string& path) override { return os::HashFileSha256(path); }
    std::vector<NetworkAdapter> ListAdapters() override {
        std::vector<os::AdapterInfo> listed;
        std::vector<NetworkAdapter> adapters;
        // A failed listing returns an empty list, which callers cannot tell apart from a machine
        // with no adapters.
        if (!os::ListNetworkAdapters(listed).ok()) return adapters;
        // Fields are copied by position into the NetworkAdapter aggregate: friendly name,
        // description, up state, whether a unicast address is present.
        for (auto& a : listed) adapters.push_back({a.friendlyName, a.description, a.up, a.hasUnicastAddress});
        return adapters;
    }
    std::unique_ptr<ProcessWatch> WatchProcess(std::uint32_t pid) override {
        return SystemProcessWatch::Of(os::OpenProcessForWait(pid));
    }
    std::unique_ptr<os::ContainedProcess> SpawnCore(const os::ProcessLaunch& launch) override {
        return os::SpawnContained(launch);
    }
    std::unique_ptr<ProcessWatch> WatchCore(const os::ContainedProcess& core) override {
        return SystemProcessWatch::Of(core.WaitHandle());
    }
    void WaitForEither(ProcessWatch& first, ProcessWatch& second, const os::StopEvent& cancel) override {
        // Both watches must come from this platform, through WatchProcess or WatchCore, because
        // the static casts assume SystemProcessWatch to reach the raw handles.
        os::WaitForEitherProcess(*static_cast<SystemProcessWatch&>(first).handle,
                                 *static_cast<SystemProcessWatch&>(second).handle, cancel);
    }
    void Pause(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

std::filesystem::path ProcessImage(std::uint32_t pid) {
#ifdef _WIN32
    return std::filesystem::u8path(os::GetProcessImagePath(pid));
#else
    // The image itself, even when the file it was started from has been replaced or deleted.
    return std::filesystem::path("/proc") / std::to_string(pid) / "exe";
#endif
}

}  // namespace

TunServiceSetup SystemTunServiceSetup() {
    TunServiceSetup setup;
    setup.platform = std::make_shared<SystemTunServicePlatform>();
    setup.pins = {kPinnedCoreSha256, kPinnedWintunSha256};
    // Being a lambda, the local machine registry is opened and read each time the SID is asked
    // for, not once while the setup is built.
    setup.allowedSid = [] {
        const auto machine = os::OpenLocalMachineRegistry();
        return ReadAllowedTunSid(*machine);
    };
    setup.runDirectory = os::TunRunDirectory();
    // The first function gives the image of any process by pid; the second gives the service's own
    // image.
    setup.images = {ProcessImage, [] {
#ifdef _WIN32
                        return std::filesystem::u8path(os::GetExecutablePath());
#else
                        return std::filesystem::path("/proc/self/exe");
#endif
                    }};
    return setup;
}

int RunTunServiceRole() {
    // The dispatcher's result is returned unchanged.
    const TunServiceSetup setup = SystemTunServiceSetup();
    return RunTunServiceDispatcher(setup);
}

}  // namespace orvanel::tun
