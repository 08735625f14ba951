#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/connection_flags.h"
#include "host/core/host_paths.h"
#include "host/core/host_result.h"
#include "host/core/host_system.h"
#include "host/core/host_timings.h"
#include "host/core/proxy_snapshot.h"

namespace orvanel::host {

inline constexpr std::uint16_t kRandomPortFirst = 30000;
inline constexpr std::uint32_t kRandomPortCount = 20000;
inline constexpr int kRandomPortDraws = 128;

inline constexpr char kNoSafePorts[] = "No safe local proxy ports are available.";
inline constexpr char kRuntimeMissing[] = "The pinned Xray runtime is missing.";
inline constexpr char kConfigurationNotTransferred[] = "Could not transfer the runtime configuration.";
inline constexpr char kProxyNotReady[] = "The Xray local proxy did not become ready.";
inline constexpr char kProxyConfigureFailed[] = "Could not configure the current-user System Proxy.";
inline constexpr char kWatchdogBoundaryPrefix[] = "Could not verify the proxy watchdog process boundary: ";
inline constexpr char kWatchdogStartPrefix[] = "Could not start the proxy restoration watchdog: ";

// One candidate of 30000..49999 from the 32-bit source, without modulo bias: x * 20000 is
// rejected while its low 32 bits are below 2^32 mod 20000 (7296).
std::uint16_t DrawRandomPort(const Random32& source);

// The preferred port when it is not the avoided one and can be bound; otherwise up to 128
// random candidates (each tested, repeats included) from a new source; none after that.
std::optional<std::uint16_t> ChooseLocalPort(std::uint16_t preferred, std::uint16_t avoided,
                                             const std::function<bool(std::uint16_t)>& isBindable,
                                             const std::function<Random32()>& newSource);

// Replaces the first `"port":<placeholder>` at or after the first `"tag":"<tag>"` with the
// new port, when it begins at most 256 characters after the tag's start. Nothing else
// changes, digits after the placeholder included.
bool PatchInboundPort(std::string& document, std::string_view tag, int placeholder, int port);

// System-proxy capture: the Xray core on two loopback ports, the user's proxy pointed at
// them, a snapshot to put the settings back and a watchdog process that does so if this
// process dies. StartSystemProxy and StopSystemProxy run on the worker (one operation at a
// time) or, after the worker was joined, on the UI thread; the tick uses the core and
// watchdog parts only while no operation runs.
class SystemProxyCapture {
public:
    SystemProxyCapture(HostSystem& system, HostPaths paths, const HostTimings& timings,
                       ProxySnapshot& snapshot, ConnectionFlags& flags);
    ~SystemProxyCapture();

    CodedResult StartSystemProxy(const std::string& configuration);
    // Restores the snapshot and stops the core; stops the watchdog and clears
    // proxyRestoreFailed only when the restore worked, else sets it.
    HostResult StopSystemProxy();

    // The ports of the last successful start.
    std::uint16_t httpPort() const { return _httpPort; }
    std::uint16_t socksPort() const { return _socksPort; }

    bool HasCore() const { return _core != nullptr; }
    // The ids of the running core and watchdog, 0 when there is none.
    long CoreProcessId() const { return _core ? _core->Id() : 0; }
    long WatchdogProcessId() const { return _watchdog ? _watchdog->Id() : 0; }
    // True when a core was started and has ended.
    bool CoreHasExited();
    void StopCoreProcess();
    void StopProxyWatchdog();

private:
    HostResult _startCoreProcess(const std::string& document);
    bool _waitForLocalPort(std::uint16_t port, std::chrono::milliseconds timeout);
    HostResult _startProxyWatchdog();
    CodedResult _undoProxyWrite(const char* message);

    HostSystem& _system;
    HostPaths _paths;
    const HostTimings& _timings;
    ProxySnapshot& _snapshot;
    ConnectionFlags& _flags;
    std::unique_ptr<os::ContainedProcess> _core;
    std::unique_ptr<os::DetachedProcess> _watchdog;
    std::uint16_t _httpPort = 0;
    std::uint16_t _socksPort = 0;
};

}  // namespace orvanel::host
