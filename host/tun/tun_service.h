#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/os/process.h"
#include "host/os/system_error.h"
#include "host/os/tun_pipe.h"
#include "host/tun/tun_request_handler.h"

namespace orvanel::tun {

// Every wait of the TUN service. Tests scale them down.
struct TunServiceTimings {
    std::chrono::milliseconds adapterPoll{100};
    // How long a previous adapter may take to go before a start goes on regardless.
    int oldAdapterPolls = 15;
    // Adapter polls per start attempt: a core that is still running when its budget ends is
    // replaced by a new one with the next budget.
    std::array<int, 3> adapterBudgets{90, 65, 40};
    std::chrono::milliseconds attemptPause{200};
    std::chrono::milliseconds coreStopWait{3'000};
    // Reading one request, and again writing its answer.
    std::chrono::milliseconds requestDeadline{5'000};
};

inline constexpr char kTunServiceName[] = "OrvanelTun";
#ifdef _WIN32
inline constexpr char kTunCoreFileName[] = "xray.exe";
#else
inline constexpr char kTunCoreFileName[] = "xray";
#endif
// Linux keeps the Windows name, so that both files are checked in the same order there.
inline constexpr char kTunWintunFileName[] = "wintun.dll";
inline constexpr char kRuntimeMissing[] = "The signed Xray/Wintun runtime is missing.";
inline constexpr char kIntegrityFailed[] = "The privileged TUN runtime failed its integrity check.";
inline constexpr char kClientNotMonitored[] = "The client process could not be monitored.";
inline constexpr char kCorePipeFailed[] = "Could not create the Core input pipe.";
inline constexpr char kCoreNotStarted[] = "Could not start the privileged Core.";
inline constexpr char kCoreNotContained[] = "Could not contain the privileged Core.";
inline constexpr char kCoreFailed[] = "The privileged TUN Core failed to start.";

// The digests of the two runtime files the service accepts, 64 lowercase hexadecimal
// characters each. Empty pins accept nothing.
struct TunRuntimePins {
    std::string core;
    std::string wintun;
};

struct NetworkAdapter {
    std::string friendlyName;
    std::string description;
    bool up = false;
    bool hasUnicastAddress = false;
};

// The TUN adapter: its friendly name is "Orvanel" in any case, or its description contains
// "Orvanel" as written; and it is up with at least one unicast address.
bool IsTunAdapter(const NetworkAdapter& adapter);

// A process opened for waiting (Windows: a handle with synchronise access; Linux: a pidfd).
class ProcessWatch {
public:
    virtual ~ProcessWatch() = default;
    virtual bool HasExited() = 0;
    // A second watch of the same process; nothing when it cannot be made.
    virtual std::unique_ptr<ProcessWatch> Duplicate() = 0;
};

// What the service needs of the system. Cores are started on the calling thread, which is
// the service's main thread (on Linux a contained child dies with the thread that started it).
class TunServicePlatform {
public:
    virtual ~TunServicePlatform() = default;
    // The directory of the service's own executable.
    virtual std::string ExecutableDirectory() = 0;
    virtual os::OsStatus ExamineRegularFile(const std::string& path, bool& isRegularFile) = 0;
    virtual std::string HashFileSha256(const std::string& path) = 0;
    // All adapters of every address family; empty when they cannot be listed.
    virtual std::vector<NetworkAdapter> ListAdapters() = 0;
    // Nothing when the process cannot be opened.
    virtual std::unique_ptr<ProcessWatch> WatchProcess(std::uint32_t pid) = 0;
    // Raises os::ProcessStartError.
    virtual std::unique_ptr<os::ContainedProcess> SpawnCore(const os::ProcessLaunch& launch) = 0;
    // A watch of a started core made from what `core` holds, valid after `core` is gone;
    // nothing when it cannot be made.
    virtual std::unique_ptr<ProcessWatch> WatchCore(const os::ContainedProcess& core) = 0;
    // Blocks until one of the two has ended or `cancel` is set.
    virtual void WaitForEither(ProcessWatch& first, ProcessWatch& second, const os::StopEvent& cancel) = 0;
    virtual void Pause(std::chrono::milliseconds duration) = 0;
};

// The service's state and the core it runs for the one allowed user. Requests arrive through
// HandleServiceRequest (this is its target); a monitor per started core stops it when the
// client or the core ends. Everything but the atomics is guarded by the state mutex.
class TunServiceState final : public TunRequestTarget {
public:
    TunServiceState(std::shared_ptr<TunServicePlatform> platform, TunRuntimePins pins,
                    TunServiceTimings timings = {});
    // Stops the core and ends the monitors.
    ~TunServiceState() override;

    std::mutex& StateMutex() override { return _stateMutex; }
    bool CoreRunning() override;
    void StopCore() override { StopTunCore(); }
    TunStartResult StartCore(const std::string& configuration, std::uint32_t clientPid) override {
        return StartTunCore(configuration, clientPid);
    }

    TunStartResult StartTunCore(const std::string& configuration, std::uint32_t clientPid);
    void StopTunCore();
    bool IsTunAdapterUp();

    std::uint64_t SessionCounter() const { return _sessionCounter; }
    const TunServiceTimings& Timings() const { return _timings; }

private:
    struct Attempt {
        bool ok = false;
        bool stillAlive = false;
        std::string message;
    };
    // `client` is the requesting process, opened once for the whole start.
    Attempt LaunchTunCore(const std::string& runtimeDirectory, const std::string& corePath,
                          const std::string& configuration, ProcessWatch& client, int budget);
    void WatchTunSession(std::unique_ptr<ProcessWatch> client, std::unique_ptr<ProcessWatch> core,
                         std::uint64_t session);

    std::shared_ptr<TunServicePlatform> _platform;
    TunRuntimePins _pins;
    TunServiceTimings _timings;
    std::mutex _stateMutex;
    std::unique_ptr<os::ContainedProcess> _coreProcess;
    std::unique_ptr<ProcessWatch> _clientProcess;
    std::atomic<std::uint64_t> _sessionCounter{0};
    // Ends the monitors when the state goes.
    os::StopEvent _monitorsEnd;
    struct Monitor {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Monitor> _monitors;
};

}  // namespace orvanel::tun
