// The host's system-proxy costs with the stand-in core:
//  - BM_SystemProxyConnect: the whole "connect" call until "connected" arrives, and (as
//    "host_share_ms") the part after both local ports answered: snapshot, watchdog start,
//    proxy values, notification and the event back to the application;
//  - BM_RestoreAfterSigkill: from SIGKILL of a host process whose watchdog is already
//    watching it to the user's proxy values being back, put there by the watchdog;
//  - BM_WatchdogStart: the watchdog's own start, from starting the executable in its role
//    until it watches the process it was given (its process handle is open); the counter
//    "empty_program_ms" is the start and end of an empty program, the floor of any start.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "apps/client/platform/testing/local_app_data_scope.h"
#include "core/app_core/testing/run_sync.h"
#include "core/config_generator/testing/sample_lease.h"
#include "core/config_generator/xray_config_generator.h"
#include "engine/core/event_channel.h"
#include "engine/qt/in_process_channel_pair.h"
#include "host/core/native_host.h"
#include "host/os/ui_loop.h"
#include "host/testing/host_layout.h"
#include "host/testing/host_process_runner.h"

namespace {

using namespace orvanel;
using Clock = std::chrono::steady_clock;

// Builds the runtime configuration handed to the host: a system-proxy configuration in rule
// routing mode for a sample lease that expires one hour after a fixed instant. The same fixed
// instant is passed to the generator as the current time.
std::string Document() {
    const Instant now = *parseIso8601("2026-06-01T12:00:00Z");
    const VlessNodeLease lease = testing::sampleLease(now + std::chrono::hours(1), "Node");
    return XrayConfigGenerator().generateSystemProxyConfig(RoutingMode::rule, lease, now);
}

// The real system, noting when a readiness attempt last succeeded.
class TimedSystem final : public host::HostSystem {
public:
    // Steady-clock ticks of the latest successful connectLoopback; 0 until one succeeds. It is
    // atomic because the benchmark thread reads it while the host, on a thread of its own
    // choosing, may write it.
    std::atomic<Clock::rep> lastAnswer{0};

    os::Registry& registry() override { return _real.registry(); }
    void notifyProxySettingsChanged() override { _real.notifyProxySettingsChanged(); }
    os::OsStatus acquireNamedLock(std::string_view name, std::chrono::milliseconds limit,
                                  std::unique_ptr<os::NamedLock>& lock) override {
        return _real.acquireNamedLock(name, limit, lock);
    }
    bool isLoopbackPortBindable(std::uint16_t port) override { return _real.isLoopbackPortBindable(port); }
    // Only an answered attempt stamps the time; failed readiness polls leave the earlier stamp.
    // The last stamp before "connected" is the point host_share_ms counts from.
    bool connectLoopback(std::uint16_t port) override {
        const bool answered = _real.connectLoopback(port);
        if (answered) lastAnswer = Clock::now().time_since_epoch().count();
        return answered;
    }
    bool isNetworkConnected() override { return _real.isNetworkConnected(); }
    host::Random32 newRandomSource() override { return _real.newRandomSource(); }
    void sleepFor(std::chrono::milliseconds pause) override { _real.sleepFor(pause); }
    os::OsStatus examineRegularFile(const std::string& path, bool& isRegularFile) override {
        return _real.examineRegularFile(path, isRegularFile);
    }
    std::unique_ptr<os::ContainedProcess> spawnContained(const os::ProcessLaunch& launch) override {
        return _real.spawnContained(launch);
    }
    os::OsStatus spawnDetached(const os::DetachedLaunch& launch,
                               std::unique_ptr<os::DetachedProcess>& process) override {
        return _real.spawnDetached(launch, process);
    }
    os::OsStatus currentProcessInJob(bool& inJob) override { return _real.currentProcessInJob(inJob); }
    std::uint32_t currentProcessId() override { return _real.currentProcessId(); }
    std::thread startThread(std::function<void()> body) override {
        return _real.startThread(std::move(body));
    }
    std::optional<std::string> localAppDataPath() override { return _real.localAppDataPath(); }
    os::OsStatus createDirectoryTree(const std::string& path) override {
        return _real.createDirectoryTree(path);
    }
    os::OsStatus readSmallFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& content,
                               bool& tooLarge) override {
        return _real.readSmallFile(path, limit, content, tooLarge);
    }
    os::OsStatus replaceFileDurably(const std::string& path, std::span<const std::uint8_t> content) override {
        return _real.replaceFileDurably(path, content);
    }
    os::OsStatus removeFile(const std::string& path) override { return _real.removeFile(path); }
    os::OsStatus protectData(std::span<const std::uint8_t> plain, std::string_view description,
                             std::vector<std::uint8_t>& blob) override {
        return _real.protectData(plain, description, blob);
    }
    os::OsStatus unprotectData(std::span<const std::uint8_t> blob,
                               std::vector<std::uint8_t>& plain) override {
        return _real.unprotectData(blob, plain);
    }

private:
    // Every override other than connectLoopback forwards unchanged to this real system.
    host::SystemHost _real;
};

// Returns fractional milliseconds; for example, points 1.5 ms apart give 1.5. The result is
// negative when `to` is earlier than `from`.
double MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void BM_SystemProxyConnect(benchmark::State& state) {
    testing::LocalAppDataScope appData;
    testing::HostLayout layout({});
    engine::InProcessChannelPair channels;
    TimedSystem system;
    host::UnavailableTunCapture tun;
    host::NativeHost* native = nullptr;
    // The loop must exist before NativeHost, which takes it by reference. The callback therefore
    // reads `native` through a captured reference and drops messages until the host is assigned
    // below.
    auto loop = os::CreateUiLoop([&native](const os::HostMessage& message) {
        if (native) native->HandleWindowMessage(message);
    });
    host::NativeHost nativeHost(channels.host(), *loop, system, host::HostPaths(layout.directory()), {}, tun);
    native = &nativeHost;

    // Both channels sit on the application side of the in-process pair, as the real application's
    // would.
    engine::MethodChannel vpn(channels.application(), host::kVpnChannel);
    engine::EventChannelListener status(channels.application(), host::kVpnStatusChannel);
    std::optional<Clock::time_point> connectedAt;
    // Only the "connected" status string stamps the time; any other event is ignored.
    status.listen([&connectedAt](const engine::MethodReply& event) {
        if (event.value.string() && *event.value.string() == "connected") connectedAt = Clock::now();
    });
    // Built once outside the loop, so generating the configuration is not part of the timed
    // connect.
    const engine::Value arguments =
        engine::ValueMap{{"runtimeConfiguration", Document()}, {"captureMode", "systemProxy"}};
    double hostShare = 0;
    for (auto _ : state) {
        // Cleared so that a stamp from the previous iteration cannot satisfy the check below.
        connectedAt.reset();
        bool answered = false;
        bool ok = false;
        const auto start = Clock::now();
        vpn.invokeMethod("connect", arguments, [&](const engine::MethodReply& reply) {
            answered = true;
            ok = reply.isSuccess();
        });
        testing::waitUntil([&] { return answered; }, std::chrono::seconds(30));
        // The check fails on a timeout, on an error reply, or when the reply came before the
        // "connected" event. waitUntil waits only for the reply, so the event must already have
        // arrived.
        if (!ok || !connectedAt) {
            state.SkipWithError("the connect failed");
            break;
        }
        // SetIterationTime takes seconds, hence the division by 1000.
        state.SetIterationTime(MillisecondsBetween(start, *connectedAt) / 1000);
        // Rebuilds a time point from the stored ticks. For example, a readiness stamp at 40 ms and
        // "connected" at 52 ms add 12 ms to hostShare.
        const Clock::time_point ready{Clock::duration(system.lastAnswer.load())};
        hostShare += MillisecondsBetween(ready, *connectedAt);

        // Each iteration disconnects, untimed, so the next connect starts from a disconnected
        // host.
        answered = false;
        vpn.invokeMethod("disconnect", {}, [&](const engine::MethodReply&) { answered = true; });
        testing::waitUntil([&] { return answered; }, std::chrono::seconds(30));
    }
    // kAvgIterations divides the sum by the iteration count, which is 1 per repetition, so each
    // repetition reports its own share.
    state.counters["host_share_ms"] = benchmark::Counter(hostShare, benchmark::Counter::kAvgIterations);
}
// Each of the 20 repetitions is a single connect. Only the mean, median and deviation across them
// are reported, using the manual times set above.
BENCHMARK(BM_SystemProxyConnect)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Opens the proxy snapshot key under the current user for querying only. The restore loop below
// treats the key's disappearance as the end of the restore.
bool SnapshotExists() {
    auto registry = os::OpenCurrentUserRegistry();
    std::unique_ptr<os::RegistryKey> key;
    return registry->OpenKey(host::kProxySnapshotKey, os::RegistryAccess::queryValues, key).ok();
}

// Whether the process holds a process handle (a pidfd): the watchdog opens one on the
// process it watches and then only waits.
bool HoldsPidfd(pid_t pid) {
    // With the error_code overload, a process that has exited or an unreadable fd directory leaves
    // the range empty, so the result is false rather than an exception.
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        // An unreadable link yields an empty path, which simply does not match.
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable).string() == "anon_inode:[pidfd]")
            return true;
    }
    return false;
}

// Polls until the watchdog holds a pidfd, for at most 30 seconds; returns false at the deadline.
bool WaitUntilWatching(pid_t watchdog) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!HoldsPidfd(watchdog)) {
        if (Clock::now() > deadline) return false;
        // Short enough not to count, long enough to leave the cores to the watchdog.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// argv[0] serves as both the executable path and the first argument, and posix_spawn does not
// search PATH, so it must be a usable path. The pointers borrow from `arguments`, which outlives
// the call. Returns -1 when the spawn fails; the child inherits this process's environment.
pid_t Spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

void BM_RestoreAfterSigkill(benchmark::State& state) {
    testing::LocalAppDataScope appData;
    testing::HostLayout layout({.harness = true});
    // The watchdog and core pids reaped at the end of each iteration belong to the harness's
    // processes, not to this one.
    testing::BecomeSubreaper();
    QTemporaryDir documentDirectory;
    const auto documentPath = documentDirectory.filePath(QStringLiteral("document.json")).toStdString();
    // The document is written once, and each iteration's harness receives its path.
    std::ofstream(documentPath) << Document();
    for (auto _ : state) {
        testing::HostProcessRunner harness(layout.harness(), {"connect", documentPath});
        // The first line is skipped. The second must be "connected " followed by the HTTP port,
        // SOCKS port, watchdog pid and core pid, for example "connected 8080 1080 4321 4322";
        // substr(10) drops the prefix.
        harness.ReadLine();
        const auto connected = harness.ReadLine();
        if (!connected || connected->rfind("connected ", 0) != 0) {
            state.SkipWithError("the harness did not connect");
            break;
        }
        std::istringstream numbers(connected->substr(10));
        long http = 0, socks = 0, watchdog = 0, core = 0;
        numbers >> http >> socks >> watchdog >> core;
        // Killing only once the watchdog already holds the pidfd gives the scenario being
        // measured: a host killed under a watching watchdog.
        if (!WaitUntilWatching(static_cast<pid_t>(watchdog))) {
            state.SkipWithError("the watchdog did not start watching");
            break;
        }

        const auto killedAt = Clock::now();
        harness.KillNine();
        // Polls with no pause so the disappearance is seen at once; the cost of each check is
        // inside the measured time.
        while (SnapshotExists()) {
        }
        state.SetIterationTime(MillisecondsBetween(killedAt, Clock::now()) / 1000);
        // Both are reaped before the next iteration, so no process from this round is left behind.
        testing::WaitForExitCode(static_cast<pid_t>(watchdog));
        ::waitpid(static_cast<pid_t>(core), nullptr, 0);
    }
}
BENCHMARK(BM_RestoreAfterSigkill)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_WatchdogStart(benchmark::State& state) {
    testing::LocalAppDataScope appData;
    // The layout is built without the core, since only the watchdog executable is started.
    testing::HostLayout layout({.core = false});
    double emptyMs = 0;
    for (auto _ : state) {
        // The watched process: one of ours that waits until it is killed.
        const pid_t watched = ::fork();
        if (watched == 0) {
            ::pause();
            ::_exit(0);
        }
        // The clock starts before the spawn, so process creation is counted.
        const auto start = Clock::now();
        const pid_t watchdog =
            Spawn({layout.orvanel(), "--orvanel-proxy-watchdog=" + std::to_string(watched)});
        // A failed spawn skips the wait, and the failure is reported only after the cleanup below.
        const bool watching = watchdog > 0 && WaitUntilWatching(watchdog);
        const auto ready = Clock::now();
        ::kill(watched, SIGKILL);
        ::waitpid(watched, nullptr, 0);
        // The watched child is killed and reaped, and the watchdog is reaped, before the failure
        // check, so a failed round leaves no child behind.
        if (watchdog > 0) ::waitpid(watchdog, nullptr, 0);
        if (!watching) {
            state.SkipWithError("the watchdog did not start watching");
            break;
        }
        // Only the span from spawn until watching is timed; the cleanup is not.
        state.SetIterationTime(MillisecondsBetween(start, ready) / 1000);

        // Spawning and reaping an empty program, averaged per iteration, gives the floor that any
        // process start pays.
        const auto emptyStart = Clock::now();
        const pid_t empty = Spawn({"/bin/true"});
        if (empty > 0) ::waitpid(empty, nullptr, 0);
        emptyMs += MillisecondsBetween(emptyStart, Clock::now());
    }
    state.counters["empty_program_ms"] = benchmark::Counter(emptyMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WatchdogStart)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // The Qt application object is created first and stays alive while every benchmark runs.
    // benchmark::Initialize then takes its own flags from the arguments.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
