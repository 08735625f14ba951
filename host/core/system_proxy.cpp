/*
 * Starts and stops system-proxy capture in a fixed order. It picks two free loopback ports,
 * patches them into the Xray configuration text and runs the core with that text on stdin. After
 * both ports answer, it saves the user's proxy settings, launches a watchdog that restores them if
 * this process dies, and writes the current-user Internet Settings. A failure at any step undoes
 * the earlier steps in reverse order. Every start begins with StopSystemProxy, and the shared
 * ConnectionFlags record whether capture is connected and whether a restore failed.
 */
#include "host/core/system_proxy.h"

#include "core/config_generator/xray_contract.h"

namespace orvanel::host {
namespace {

using Clock = std::chrono::steady_clock;

// 2^32 mod 20000 = 7296. That is 4294967296 - 214748 * 20000, the surplus that would give some
// ports one input more than others.
constexpr std::uint32_t kRejectBelow =
    static_cast<std::uint32_t>((std::uint64_t{1} << 32) % kRandomPortCount);
static_assert(kRejectBelow == 7296);

std::string LoopbackAddress(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

}  // namespace

std::uint16_t DrawRandomPort(const Random32& source) {
    for (;;) {
        // Multiply-shift: the high 32 bits of x * 20000 fall in 0..19999. For example, x =
        // 0xFFFFFFFF has high word 19999 and low word 4294947296, which is accepted and gives port
        // 49999.
        const std::uint64_t product = std::uint64_t{source()} * kRandomPortCount;
        // Rejecting low words below 7296 leaves exactly 214748 accepted inputs per port. For
        // example, x = 0 has low word 0 and is drawn again. The loop ends only when the source
        // yields an accepted value.
        if (static_cast<std::uint32_t>(product) < kRejectBelow) continue;
        return static_cast<std::uint16_t>(kRandomPortFirst + (product >> 32));
    }
}

std::optional<std::uint16_t> ChooseLocalPort(std::uint16_t preferred, std::uint16_t avoided,
                                             const std::function<bool(std::uint16_t)>& isBindable,
                                             const std::function<Random32()>& newSource) {
    // Draws are never below 30000, so an avoided value of 0 excludes nothing.
    if (preferred != avoided && isBindable(preferred)) return preferred;
    // A new source is taken only when the preferred port cannot be used, and each call takes its
    // own.
    const Random32 source = newSource();
    for (int draw = 0; draw < kRandomPortDraws; ++draw) {
        const auto candidate = DrawRandomPort(source);
        if (candidate != avoided && isBindable(candidate)) return candidate;
    }
    return std::nullopt;
}

bool PatchInboundPort(std::string& document, std::string_view tag, int placeholder, int port) {
    // Matches only the compact form with no spaces around the colon; a document written with
    // spaces does not match and the patch returns false.
    const std::string tagText = "\"tag\":\"" + std::string(tag) + "\"";
    const auto tagAt = document.find(tagText);
    if (tagAt == std::string::npos) return false;
    const std::string portText = "\"port\":" + std::to_string(placeholder);
    // Searching from the tag ties the port member to that inbound. The window check below rejects
    // a match that lies further than kPortPatchWindow characters away.
    const auto portAt = document.find(portText, tagAt);
    if (portAt == std::string::npos || portAt - tagAt > xray::kPortPatchWindow) return false;
    // Only the matched text is replaced. A port with as many digits as the placeholder therefore
    // keeps the document length unchanged.
    document.replace(portAt, portText.size(), "\"port\":" + std::to_string(port));
    return true;
}

SystemProxyCapture::SystemProxyCapture(HostSystem& system, HostPaths paths, const HostTimings& timings,
                                       ProxySnapshot& snapshot, ConnectionFlags& flags)
    : _system(system), _paths(std::move(paths)), _timings(timings), _snapshot(snapshot), _flags(flags) {}

SystemProxyCapture::~SystemProxyCapture() = default;

CodedResult SystemProxyCapture::StartSystemProxy(const std::string& configuration) {
    // Any earlier capture is undone first. A failed restore ends the start before any port is
    // chosen, any core is launched or any snapshot is saved.
    if (const auto stopped = StopSystemProxy(); !stopped.ok)
        return CodedResult::Failure("system_proxy_failure", stopped.message);

    const auto isBindable = [this](std::uint16_t port) { return _system.isLoopbackPortBindable(port); };
    const auto newSource = [this] { return _system.newRandomSource(); };
    // HTTP is chosen first with nothing avoided; SOCKS then avoids the HTTP port, so the two
    // always differ.
    const auto http = ChooseLocalPort(xray::kHttpPortPlaceholder, 0, isBindable, newSource);
    const auto socks =
        http ? ChooseLocalPort(xray::kSocksPortPlaceholder, *http, isBindable, newSource) : std::nullopt;
    if (!http || !socks) return CodedResult::Failure("proxy_port_in_use", kNoSafePorts);

    std::string document = configuration;
    // The caller's configuration stays untouched. Both patches must succeed before any core is
    // started.
    if (!PatchInboundPort(document, xray::kSystemHttpInboundTag, xray::kHttpPortPlaceholder, *http) ||
        !PatchInboundPort(document, xray::kSystemSocksInboundTag, xray::kSocksPortPlaceholder, *socks)) {
        return CodedResult::Failure("proxy_port_in_use", kNoSafePorts);
    }

    if (const auto started = _startCoreProcess(document); !started.ok)
        return CodedResult::Failure("core_start_failed", started.message);

    // Both ports must answer while our core still runs: a listener of another process on a
    // port taken after the bind test would otherwise receive the user's traffic.
    const bool ready = _waitForLocalPort(*http, _timings.readinessDeadline) &&
                       _waitForLocalPort(*socks, _timings.readinessDeadline) && !CoreHasExited();
    if (!ready) {
        StopCoreProcess();
        return CodedResult::Failure("core_start_failed", kProxyNotReady);
    }

    // The snapshot is saved only once the core is ready, so no earlier failure touches the
    // settings. A failure here has only the core to stop.
    if (const auto saved = _snapshot.SaveProxySnapshot(); !saved.ok) {
        StopCoreProcess();
        return CodedResult::Failure("system_proxy_failure", saved.message);
    }

    // The watchdog starts after the snapshot exists, since restoring is its job. If it fails to
    // start, the snapshot is restored and the core stopped, in reverse order of setup.
    if (const auto watchdog = _startProxyWatchdog(); !watchdog.ok) {
        _snapshot.RestoreProxySnapshot();
        StopCoreProcess();
        return CodedResult::Failure("system_proxy_failure", watchdog.message);
    }

    std::unique_ptr<os::RegistryKey> settings;
    // From here on both the snapshot and the watchdog exist, so every failure goes through
    // _undoProxyWrite.
    if (!_system.registry().OpenKey(kInternetSettingsKey, os::RegistryAccess::setValues, settings).ok())
        return _undoProxyWrite(kProxySettingsOpenFailed);
    const std::string server = "http=" + LoopbackAddress(*http) + ";https=" + LoopbackAddress(*http) +
                               ";socks=" + LoopbackAddress(*socks);
    // Turns the manual proxy on, clears the automatic configuration URL and turns automatic
    // detection off. Each value is paired by index with the name below.
    const os::RegistryValue values[] = {os::RegistryDword(1), os::RegistryString(server),
                                        os::RegistryString(""), os::RegistryDword(0)};
    const char* names[] = {"ProxyEnable", "ProxyServer", "AutoConfigURL", "AutoDetect"};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        if (!settings->SetValue(names[i], values[i].type, values[i].data).ok()) {
            settings.reset();
            return _undoProxyWrite(kProxyConfigureFailed);
        }
    }
    settings.reset();

    // Ports, the connected flag and the notification come only after every value was written; a
    // partial write never reports connected.
    _system.notifyProxySettingsChanged();
    _httpPort = *http;
    _socksPort = *socks;
    _flags.connected = true;
    return CodedResult::Success();
}

CodedResult SystemProxyCapture::_undoProxyWrite(const char* message) {
    // Reverse order of setup: the settings go back first while the watchdog still exists, then the
    // watchdog and the core are stopped.
    _snapshot.RestoreProxySnapshot();
    StopProxyWatchdog();
    StopCoreProcess();
    return CodedResult::Failure("system_proxy_failure", message);
}

HostResult SystemProxyCapture::StopSystemProxy() {
    // Cleared before anything else, so even a failing stop leaves the flags saying not connected.
    _flags.connected = false;
    const auto restored = _snapshot.RestoreProxySnapshot();
    StopCoreProcess();
    if (!restored.ok) {
        // The watchdog stays: it puts the settings back if this process dies first.
        _flags.proxyRestoreFailed = true;
        return restored;
    }
    StopProxyWatchdog();
    _flags.proxyRestoreFailed = false;
    return HostResult::Success();
}

bool SystemProxyCapture::CoreHasExited() {
    return _core && _core->HasExited();
}

void SystemProxyCapture::StopCoreProcess() {
    if (!_core) return;
    _core->Kill();
    // The wait is bounded, and the handle is dropped whether or not the core ended within
    // coreStopWait.
    _core->WaitForExit(_timings.coreStopWait);
    _core.reset();
}

void SystemProxyCapture::StopProxyWatchdog() {
    if (!_watchdog) return;
    // A watchdog that has already ended is only released; a running one is terminated and waited
    // for.
    if (_watchdog->IsRunning()) {
        _watchdog->Terminate();
        _watchdog->WaitForExit(_timings.watchdogStopWait);
    }
    _watchdog.reset();
}

HostResult SystemProxyCapture::_startCoreProcess(const std::string& document) {
    const std::string path = _paths.coreExecutable();
    bool regular = false;
    const auto examined = _system.examineRegularFile(path, regular);
    if (!examined.ok()) {
        // Both not-found codes mean the runtime is absent and give the same fixed message. Any
        // other error carries the system's text.
        if (os::IsNotFound(examined) || os::IsPathNotFound(examined))
            return HostResult::Failure(kRuntimeMissing);
        return HostResult::Failure("Could not examine the pinned Xray runtime: " + examined.text());
    }
    if (!regular) return HostResult::Failure(kRuntimeMissing);

    os::ProcessLaunch launch;
    launch.executable = path;
    // -config=stdin: makes Xray read the JSON from standard input, which launch.input supplies, so
    // this code writes no configuration file.
    launch.arguments = {"run", "-config=stdin:", "-format=json"};
    launch.workingDirectory = _paths.runtimeDirectory();
    launch.input = document;
    try {
        _core = _system.spawnContained(launch);
    } catch (const os::ProcessStartError& error) {
        // A failure while feeding stdin gets its own message. Otherwise the status text is used
        // when the status failed, and the exception text when it did not.
        if (error.stage() == os::ProcessStartStage::input)
            return HostResult::Failure(kConfigurationNotTransferred);
        return HostResult::Failure(error.status().ok() ? error.what() : error.status().text());
    }
    return HostResult::Success();
}

bool SystemProxyCapture::_waitForLocalPort(std::uint16_t port, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // The deadline is fixed first. A shutdown in progress ends the wait before even one connection
    // attempt.
    if (_flags.shuttingDown) return false;
    if (_system.connectLoopback(port)) return true;
    // A zero timeout allows only the single attempt above.
    if (timeout.count() == 0) return false;
    // The deadline is tested after each attempt, so a slow attempt may run past it.
    while (Clock::now() < deadline && !_flags.shuttingDown) {
        _system.sleepFor(_timings.readinessPollPause);
        if (_system.connectLoopback(port)) return true;
    }
    return false;
}

HostResult SystemProxyCapture::_startProxyWatchdog() {
    // A watchdog left from earlier is stopped first, so at most one is held.
    if (_watchdog) StopProxyWatchdog();
    bool inJob = false;
    if (const auto asked = _system.currentProcessInJob(inJob); !asked.ok())
        return HostResult::Failure(kWatchdogBoundaryPrefix + asked.text());
    os::DetachedLaunch launch;
    launch.executable = _paths.watchdogExecutable();
    // The watchdog is given this process's own id. The literal matches kProxyWatchdogPrefix, which
    // ParseRole reads back in the watchdog process.
    launch.arguments = {"--orvanel-proxy-watchdog=" + std::to_string(_system.currentProcessId())};
    launch.workingDirectory = _paths.executableDirectory();
    // Leaving the job is requested only when this process is in one.
    launch.breakAwayFromJob = inJob;
    if (const auto started = _system.spawnDetached(launch, _watchdog); !started.ok()) {
        // Cleared so that a handle left by a failed spawn is never taken for a running watchdog.
        _watchdog.reset();
        return HostResult::Failure(kWatchdogStartPrefix + started.text());
    }
    return HostResult::Success();
}

}  // namespace orvanel::host
