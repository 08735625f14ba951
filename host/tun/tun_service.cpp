/*
 * Runs a privileged core process for one client process and stops the core when either process
 * ends. StartTunCore checks that the two runtime files exist and match the pinned SHA-256 digests.
 * It then waits for any previous adapter to go and calls LaunchTunCore once per adapter budget
 * until an attempt brings the adapter up or its core exits. On success, a monitor thread waits on
 * copies of the client and core watches, then stops the core under the state mutex if the session
 * counter still matches. Every StopTunCore moves that counter on, which tells an older monitor the
 * current core is not its own.
 */
#include "host/tun/tun_service.h"

#include "host/os/files.h"

namespace orvanel::tun {
namespace {

// Returns false at once on differing lengths; only 'A' to 'Z' are folded, so every other byte,
// including non-ASCII, must match exactly.
bool EqualsWithoutCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A core that could not take its configuration counts as one that did not start up.
const char* StartFailureMessage(os::ProcessStartStage stage) {
    // The switch names every stage; the return after it covers a value outside the enumerators.
    switch (stage) {
        case os::ProcessStartStage::pipe:
            return kCorePipeFailed;
        case os::ProcessStartStage::start:
            return kCoreNotStarted;
        case os::ProcessStartStage::job:
            return kCoreNotContained;
        case os::ProcessStartStage::input:
            return kCoreFailed;
    }
    return kCoreNotStarted;
}

}  // namespace

bool IsTunAdapter(const NetworkAdapter& adapter) {
    const bool named = EqualsWithoutCase(adapter.friendlyName, "Orvanel") ||
                       adapter.description.find("Orvanel") != std::string::npos;
    return named && adapter.up && adapter.hasUnicastAddress;
}

TunServiceState::TunServiceState(std::shared_ptr<TunServicePlatform> platform, TunRuntimePins pins,
                                 TunServiceTimings timings)
    : _platform(std::move(platform)), _pins(std::move(pins)), _timings(timings) {}

TunServiceState::~TunServiceState() {
    {
        std::lock_guard lock(_stateMutex);
        StopTunCore();
    }
    // The lock is released before the joins, so a monitor already woken by the core's end can take
    // the mutex, see the moved counter and finish instead of blocking the join.
    _monitorsEnd.Set();
    for (auto& monitor : _monitors) monitor.thread.join();
}

bool TunServiceState::CoreRunning() {
    // No core process reads as not running.
    return _coreProcess && !_coreProcess->HasExited();
}

bool TunServiceState::IsTunAdapterUp() {
    for (const auto& adapter : _platform->ListAdapters()) {
        if (IsTunAdapter(adapter)) return true;
    }
    return false;
}

void TunServiceState::StopTunCore() {
    // Bumped even when no core exists, so any monitor still waiting sees a changed session and
    // leaves the state alone.
    ++_sessionCounter;
    if (_coreProcess) {
        _coreProcess->Kill();
        // Waits at most coreStopWait (3 s by default) after the kill before dropping the handle.
        _coreProcess->WaitForExit(_timings.coreStopWait);
        _coreProcess.reset();
    }
    _clientProcess.reset();
}

TunStartResult TunServiceState::StartTunCore(const std::string& configuration, std::uint32_t clientPid) {
    StopTunCore();

    const std::string runtimeDirectory = os::JoinPath(_platform->ExecutableDirectory(), "runtime");
    const std::string corePath = os::JoinPath(runtimeDirectory, kTunCoreFileName);
    const std::string wintunPath = os::JoinPath(runtimeDirectory, kTunWintunFileName);
    // A failed examination or a non-regular file at either path gives kRuntimeMissing before any
    // hashing.
    for (const auto& path : {corePath, wintunPath}) {
        bool regular = false;
        if (!_platform->ExamineRegularFile(path, regular).ok() || !regular) return {false, kRuntimeMissing};
    }
    // The second file is examined only when the first one is the pinned one.
    if (_pins.core.empty() || _pins.wintun.empty() || _platform->HashFileSha256(corePath) != _pins.core ||
        _platform->HashFileSha256(wintunPath) != _pins.wintun) {
        return {false, kIntegrityFailed};
    }

    // Waits up to oldAdapterPolls × adapterPoll (15 × 100 ms = 1.5 s by default), then goes on; a
    // lingering adapter would otherwise make the first adapter poll of LaunchTunCore succeed at
    // once.
    for (int poll = 0; poll < _timings.oldAdapterPolls && IsTunAdapterUp(); ++poll)
        _platform->Pause(_timings.adapterPoll);

    // The client is opened by its id once, here, and every attempt watches that process: a
    // failed attempt takes seconds, after which the id may name another process, and the
    // core would then outlive its client.
    const std::unique_ptr<ProcessWatch> client = _platform->WatchProcess(clientPid);
    if (!client) return {false, kClientNotMonitored};
    Attempt attempt;
    // With default timings the budgets give attempts of up to 9, 6.5 and 4 s, 200 ms apart. A new
    // attempt starts only when the last core was still alive at its budget's end; a spawn failure
    // or an exited core ends the loop with its message.
    for (std::size_t i = 0; i < _timings.adapterBudgets.size(); ++i) {
        if (i > 0) _platform->Pause(_timings.attemptPause);
        attempt =
            LaunchTunCore(runtimeDirectory, corePath, configuration, *client, _timings.adapterBudgets[i]);
        if (attempt.ok || !attempt.stillAlive) break;
    }
    if (!attempt.ok) return {false, attempt.message};

    // The monitor gets copies of the handles held, never the ids opened once more: by now an
    // id may name another process, and the core would then outlive its client.
    auto clientWatch = _clientProcess->Duplicate();
    auto coreWatch = _platform->WatchCore(*_coreProcess);
    // A core without a working monitor is stopped rather than left running.
    if (!clientWatch || !coreWatch) {
        StopTunCore();
        return {false, kClientNotMonitored};
    }
    // Taken after the last StopTunCore, so this monitor matches until the next stop or start.
    const std::uint64_t session = ++_sessionCounter;
    // Joins and drops finished monitors, so the vector keeps only ones still running.
    std::erase_if(_monitors, [](Monitor& monitor) {
        if (!*monitor.done) return false;
        monitor.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread(
        [this, client = std::move(clientWatch), core = std::move(coreWatch), session, done]() mutable {
            WatchTunSession(std::move(client), std::move(core), session);
            *done = true;
        });
    _monitors.push_back({std::move(thread), std::move(done)});
    return {true, {}};
}

TunServiceState::Attempt TunServiceState::LaunchTunCore(const std::string& runtimeDirectory,
                                                        const std::string& corePath,
                                                        const std::string& configuration,
                                                        ProcessWatch& client, int budget) {
    Attempt attempt;
    // Each attempt holds its own copy of the client watch; StopTunCore on a failed attempt
    // releases it.
    _clientProcess = client.Duplicate();
    if (!_clientProcess) {
        attempt.message = kClientNotMonitored;
        return attempt;
    }

    os::ProcessLaunch launch;
    launch.executable = corePath;
    // The configuration goes to the core on standard input, not on the command line.
    launch.arguments = {"run", "-config=stdin:", "-format=json"};
    launch.workingDirectory = runtimeDirectory;
    launch.input = configuration;
    try {
        _coreProcess = _platform->SpawnCore(launch);
    } catch (const os::ProcessStartError& error) {
        attempt.message = StartFailureMessage(error.stage());
        StopTunCore();
        return attempt;
    }

    // Ends when the adapter is up, the core exits or the budget's polls run out; the pause follows
    // only a negative check.
    for (int poll = 0; poll < budget && !_coreProcess->HasExited(); ++poll) {
        if (IsTunAdapterUp()) {
            attempt.ok = true;
            return attempt;
        }
        _platform->Pause(_timings.adapterPoll);
    }
    // True means the budget ran out with the core running, which the caller retries; an exited
    // core is final.
    attempt.stillAlive = !_coreProcess->HasExited();
    attempt.message = kCoreFailed;
    StopTunCore();
    return attempt;
}

void TunServiceState::WatchTunSession(std::unique_ptr<ProcessWatch> client,
                                      std::unique_ptr<ProcessWatch> core, std::uint64_t session) {
    _platform->WaitForEither(*client, *core, _monitorsEnd);
    client.reset();
    core.reset();
    // During destruction the destructor has already stopped the core, so the monitor only leaves.
    if (_monitorsEnd.IsSet()) return;
    std::lock_guard lock(_stateMutex);
    // A stop or a newer start has moved the counter on: that core is not this monitor's.
    if (_sessionCounter == session) StopTunCore();
}

}  // namespace orvanel::tun
