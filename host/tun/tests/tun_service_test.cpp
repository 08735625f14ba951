/*
 * Tests TunServiceState's core start and the monitors it sets up, using a fake platform that
 * shares a Shared record with its fake processes and watches. Spawned cores get ids from 1001 up,
 * exited flags are looked up by pid, and Pause only counts calls, so every wait in a start shows
 * up as a count of pause durations. Each start runs under the state mutex with a 9-byte
 * configuration. The tests check the retry sequence, which failure message each case gets, the
 * order of the runtime file checks, and that monitors watch the handles a start opened and not ids
 * opened again later.
 */
#include "host/tun/tun_service.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "host/os/files.h"
#include "host/tun/tests/tun_test_support.h"

namespace orvanel::tun {
namespace {

using namespace std::chrono_literals;

constexpr char kCoreDigest[] = "c0c0";
constexpr char kWintunDigest[] = "d1d1";
constexpr std::uint32_t kClient = 4242;
const std::string kRuntime = os::JoinPath("/svc", "runtime");
const std::string kCorePath = os::JoinPath(kRuntime, kTunCoreFileName);
const std::string kWintunPath = os::JoinPath(kRuntime, kTunWintunFileName);

// State shared by the platform fake, its process watches and the cores. The mutex guards log and
// exited, because monitor threads use them while the test reads them.
struct Shared {
    std::mutex mutex;
    std::vector<std::string> log;
    // Maps each pid to its exited flag. Watches and cores share the same flag through the
    // shared_ptr, so setting the flag ends every watch on that process.
    std::map<std::uint32_t, std::shared_ptr<std::atomic<bool>>> exited;  // by pid
    int cores = 0;
    // Set to zero by each spawn and increased by each Pause. The adapterUp function sees this
    // value, so it can raise the adapter a chosen number of polls after a spawn.
    int pollsSinceSpawn = 0;
    // Whether the adapter is up, given the current core number and the polls since its start.
    std::function<bool(int core, int polls)> adapterUp = [](int, int) { return false; };
    // Cores whose number is listed here exit at once.
    std::vector<int> exitingCores;
    std::vector<std::string> hashed;

    void Log(const std::string& line) {
        std::lock_guard lock(mutex);
        log.push_back(line);
    }
};

class FakeWatch : public ProcessWatch {
public:
    explicit FakeWatch(std::shared_ptr<std::atomic<bool>> exited) : _exited(std::move(exited)) {}
    bool HasExited() override { return *_exited; }
    // A duplicate shares the same exited flag, so it sees the same exit as the original.
    std::unique_ptr<ProcessWatch> Duplicate() override { return std::make_unique<FakeWatch>(_exited); }

private:
    std::shared_ptr<std::atomic<bool>> _exited;
};

class FakeCore : public os::ContainedProcess {
public:
    FakeCore(Shared& shared, long id) : _shared(shared), _id(id), _exited(shared.exited[id]) {}
    long Id() const override { return _id; }
    bool HasExited() override { return *_exited; }
    void Kill() override {
        // Only the first kill of a live core is logged, so a repeated kill adds no log line.
        if (!*_exited) _shared.Log("kill " + std::to_string(_id));
        *_exited = true;
    }
    bool WaitForExit(std::chrono::milliseconds) override { return *_exited; }
    const std::shared_ptr<std::atomic<bool>>& Exited() const { return _exited; }

private:
    Shared& _shared;
    long _id;
    std::shared_ptr<std::atomic<bool>> _exited;
};

class FakePlatform : public TunServicePlatform {
public:
    explicit FakePlatform(Shared& shared) : _shared(shared) {}

    std::string ExecutableDirectory() override { return "/svc"; }
    os::OsStatus ExamineRegularFile(const std::string& path, bool& isRegularFile) override {
        // A path counts as a regular file only if it is a key in files; any other path fails with
        // code 2.
        isRegularFile = files.count(path) != 0;
        return isRegularFile ? os::OsStatus() : os::OsStatus::Failure(2, "not found");
    }
    std::string HashFileSha256(const std::string& path) override {
        _shared.hashed.push_back(path);
        // An unlisted path hashes to an empty string.
        return files.count(path) ? files[path] : std::string();
    }
    std::vector<NetworkAdapter> ListAdapters() override {
        const bool up = _shared.adapterUp(_shared.cores, _shared.pollsSinceSpawn);
        // Only the second adapter's up state varies; it is computed from the current core number
        // and the polls since that core's spawn.
        return {{"Ethernet", "Intel", true, true}, {"Orvanel", "Wintun Userspace Tunnel", up, true}};
    }
    std::unique_ptr<ProcessWatch> WatchProcess(std::uint32_t pid) override {
        std::lock_guard lock(_shared.mutex);
        ++processOpens;
        // Another process that has taken the id meanwhile, and runs on.
        if (idsReusedOnceSpawned && spawnedThisStart)
            return std::make_unique<FakeWatch>(std::make_shared<std::atomic<bool>>(false));
        const auto found = _shared.exited.find(pid);
        // A pid that is unknown or has already exited can't be opened, and the caller gets null.
        if (found == _shared.exited.end() || *found->second) return nullptr;
        return std::make_unique<FakeWatch>(found->second);
    }
    std::unique_ptr<ProcessWatch> WatchCore(const os::ContainedProcess& core) override {
        return std::make_unique<FakeWatch>(static_cast<const FakeCore&>(core).Exited());
    }
    std::unique_ptr<os::ContainedProcess> SpawnCore(const os::ProcessLaunch& launch) override {
        // The core counter, the log entry and spawnedThisStart all change before a spawn failure
        // is thrown, so a failed spawn still counts as one attempt.
        const int number = ++_shared.cores;
        _shared.pollsSinceSpawn = 0;
        _shared.Log("spawn " + std::to_string(1000 + number) + " " + launch.executable + " in " +
                    launch.workingDirectory.value_or("") + " with " + std::to_string(launch.input.size()));
        spawnedThisStart = true;
        if (spawnFailure) throw os::ProcessStartError(*spawnFailure, {}, "fails");
        std::shared_ptr<std::atomic<bool>> exited;
        {
            std::lock_guard lock(_shared.mutex);
            // Core number n gets id 1000 + n. Its flag is set at once if n is listed in
            // exitingCores, so that core exits as soon as it starts.
            exited = _shared.exited[1000 + number] = std::make_shared<std::atomic<bool>>(false);
        }
        *exited = std::find(_shared.exitingCores.begin(), _shared.exitingCores.end(), number) !=
                  _shared.exitingCores.end();
        return std::make_unique<FakeCore>(_shared, 1000 + number);
    }
    void WaitForEither(ProcessWatch& first, ProcessWatch& second, const os::StopEvent& cancel) override {
        while (!first.HasExited() && !second.HasExited() && !cancel.IsSet()) std::this_thread::sleep_for(1ms);
    }
    void Pause(std::chrono::milliseconds duration) override {
        // Takes no time, only counting the poll and recording its duration.
        ++_shared.pollsSinceSpawn;
        pauses.push_back(duration);
    }

    std::map<std::string, std::string> files = {{kCorePath, kCoreDigest}, {kWintunPath, kWintunDigest}};
    std::optional<os::ProcessStartStage> spawnFailure;
    std::vector<std::chrono::milliseconds> pauses;
    // Once a start has spawned its core, every id opened names another process.
    bool idsReusedOnceSpawned = false;
    bool spawnedThisStart = false;
    int processOpens = 0;

private:
    Shared& _shared;
};

class TunServiceTest : public ::testing::Test {
protected:
    // The client pid is registered as a live process, so the start can open it for monitoring.
    TunServiceTest() { shared.exited[kClient] = std::make_shared<std::atomic<bool>>(false); }

    TunStartResult Start() {
        // Cleared before every start, so a reuse of ids begins only after that start's own spawn.
        platform->spawnedThisStart = false;
        std::lock_guard lock(state->StateMutex());
        // The configuration is 9 bytes long, which matches the "with 9" in the expected spawn
        // lines.
        return state->StartTunCore("{\"tun\":1}", kClient);
    }
    int CountPauses(std::chrono::milliseconds duration) const {
        return static_cast<int>(std::count(platform->pauses.begin(), platform->pauses.end(), duration));
    }
    std::vector<std::string> Log() {
        std::lock_guard lock(shared.mutex);
        return shared.log;
    }

    Shared shared;
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>(shared);
    std::unique_ptr<TunServiceState> state =
        std::make_unique<TunServiceState>(platform, TunRuntimePins{kCoreDigest, kWintunDigest});
};

std::string Spawn(int number) {
    return "spawn " + std::to_string(1000 + number) + " " + kCorePath + " in " + kRuntime + " with 9";
}

TEST_F(TunServiceTest, UpInTheSecondAttemptAfterTheFirstCoreWasStopped) {
    // The adapter comes up only on the second core, after three polls.
    shared.adapterUp = [](int core, int polls) { return core == 2 && polls >= 3; };
    const auto result = Start();
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(Log(), (std::vector<std::string>{Spawn(1), "kill 1001", Spawn(2)}));
    // The first attempt polls 90 times at 100 ms and is killed; the second succeeds on its third
    // poll; and a single 200 ms pause comes between the two.
    EXPECT_EQ(CountPauses(100ms), 90 + 3);
    EXPECT_EQ(CountPauses(200ms), 1);
    std::lock_guard lock(state->StateMutex());
    EXPECT_TRUE(state->CoreRunning());
}

TEST_F(TunServiceTest, FailedStarts) {
    // A core that exits in its first attempt is not tried again.
    shared.exitingCores = {1};
    // The core exits immediately, so only one spawn happens and no 200 ms pause follows.
    EXPECT_EQ(Start().message, kCoreFailed);
    EXPECT_EQ(Log(), std::vector<std::string>{Spawn(1)});
    EXPECT_EQ(CountPauses(200ms), 0);

    // A core that never raises the adapter gets three attempts.
    shared.exitingCores.clear();
    shared.log.clear();
    platform->pauses.clear();
    EXPECT_EQ(Start().message, kCoreFailed);
    EXPECT_EQ(Log(), (std::vector<std::string>{Spawn(2), "kill 1002", Spawn(3), "kill 1003", Spawn(4),
                                               "kill 1004"}));
    // The three attempts poll 90, 65 and 40 times, with a 200 ms pause before each of the last
    // two.
    EXPECT_EQ(CountPauses(100ms), 90 + 65 + 40);
    EXPECT_EQ(CountPauses(200ms), 2);

    // A client that is gone cannot be monitored.
    shared.log.clear();
    *shared.exited[kClient] = true;
    // The client's process is already gone when the start tries to watch it, so the start stops
    // before any spawn.
    EXPECT_EQ(Start().message, kClientNotMonitored);
    EXPECT_TRUE(Log().empty());
    *shared.exited[kClient] = false;

    // A core that cannot start: each stage has its text, and no second attempt follows.
    const std::vector<std::pair<os::ProcessStartStage, std::string>> stages = {
        {os::ProcessStartStage::pipe, kCorePipeFailed},
        {os::ProcessStartStage::start, kCoreNotStarted},
        {os::ProcessStartStage::job, kCoreNotContained},
        {os::ProcessStartStage::input, kCoreFailed},
    };
    for (const auto& [stage, message] : stages) {
        platform->spawnFailure = stage;
        const int cores = shared.cores;
        EXPECT_EQ(Start().message, message) << message;
        // Each failing stage leads to exactly one new core, so a failed spawn is never tried
        // again.
        EXPECT_EQ(shared.cores, cores + 1) << message;
    }
    std::lock_guard lock(state->StateMutex());
    EXPECT_FALSE(state->CoreRunning());
}

TEST_F(TunServiceTest, RuntimeFilesAreCheckedInOrder) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        TunRuntimePins pins;
        std::string message;
        std::vector<std::string> hashed;
    };
    const std::string core = kCorePath, wintun = kWintunPath;
    // Both files must exist before any hashing. The core is hashed before the Wintun library, a
    // core mismatch stops before the second hash, and empty pins fail without hashing anything.
    const std::vector<Case> cases = {
        {"wintun missing", {{core, kCoreDigest}}, {kCoreDigest, kWintunDigest}, kRuntimeMissing, {}},
        {"core missing", {{wintun, kWintunDigest}}, {kCoreDigest, kWintunDigest}, kRuntimeMissing, {}},
        {"core differs",
         {{core, "bad"}, {wintun, kWintunDigest}},
         {kCoreDigest, kWintunDigest},
         kIntegrityFailed,
         {core}},
        {"wintun differs",
         {{core, kCoreDigest}, {wintun, "bad"}},
         {kCoreDigest, kWintunDigest},
         kIntegrityFailed,
         {core, wintun}},
        {"no pins", {{core, kCoreDigest}, {wintun, kWintunDigest}}, {}, kIntegrityFailed, {}},
    };
    for (const auto& c : cases) {
        shared.hashed.clear();
        platform->files = c.files;
        state = std::make_unique<TunServiceState>(platform, c.pins);
        EXPECT_EQ(Start().message, c.message) << c.name;
        EXPECT_EQ(shared.hashed, c.hashed) << c.name;
    }
    // No case reaches a spawn.
    EXPECT_EQ(shared.cores, 0);
}

TEST_F(TunServiceTest, AnOldAdapterIsGivenTimeToGo) {
    // The adapter appears up before any core (core 0) and again with the first core.
    shared.adapterUp = [](int core, int) { return core == 0 || core == 1; };
    EXPECT_TRUE(Start().ok);
    // The start waits 15 polls for the old adapter to go, then goes ahead, and the first core's
    // adapter is seen as up at once.
    EXPECT_EQ(CountPauses(100ms), 15);  // then it went on regardless; the first core counted as up
}

// The monitors watch the processes a start holds, not their ids opened again: by the time the
// core is up an id may name another process, and the core would outlive its client.
TEST_F(TunServiceTest, MonitorsStopOnlyTheirOwnSession) {
    shared.adapterUp = [](int, int) { return true; };
    // After the spawn, reopening the client's id would give a watch that never exits. The monitor
    // can only see the client end if it keeps the watch opened before the spawn.
    platform->idsReusedOnceSpawned = true;
    // The client ends: its monitor stops the core.
    ASSERT_TRUE(Start().ok);
    const auto before = state->SessionCounter();
    *shared.exited[kClient] = true;
    // Waits up to about 5 s for the client's monitor to act and change the session counter.
    for (int i = 0; i < 5000 && state->SessionCounter() == before; ++i) std::this_thread::sleep_for(1ms);
    {
        // The stop moves the counter before it ends the core; the monitor holds the state mutex
        // until it is done.
        std::lock_guard lock(state->StateMutex());
        EXPECT_EQ(state->SessionCounter(), before + 1);
        EXPECT_EQ(Log().back(), "kill 1001");
    }

    // A stop, then the old client's exit: the monitor finds a new number and does nothing.
    *shared.exited[kClient] = false;
    ASSERT_TRUE(Start().ok);
    {
        std::lock_guard lock(state->StateMutex());
        // The stop changes the session counter, so the earlier monitor later sees a number that
        // isn't its own.
        state->StopTunCore();
    }
    const auto afterStop = state->SessionCounter();
    *shared.exited[kClient] = true;
    std::this_thread::sleep_for(20ms);
    // The old client's exit now changes nothing, so the counter keeps the value it had after the
    // stop.
    EXPECT_EQ(state->SessionCounter(), afterStop);

    // The core ends by itself: cleaned up.
    *shared.exited[kClient] = false;
    ASSERT_TRUE(Start().ok);
    const auto running = state->SessionCounter();
    *shared.exited[1003] = true;
    for (int i = 0; i < 5000 && state->SessionCounter() == running; ++i) std::this_thread::sleep_for(1ms);
    std::lock_guard lock(state->StateMutex());
    EXPECT_FALSE(state->CoreRunning());
}

// The client is opened once per start: a second attempt begins seconds after the first, when
// the id may name another process, and the core would then outlive its client.
TEST_F(TunServiceTest, ARetriedStartWatchesTheClientOfTheRequest) {
    shared.adapterUp = [](int core, int polls) { return core == 2 && polls >= 3; };
    platform->idsReusedOnceSpawned = true;
    ASSERT_TRUE(Start().ok);
    EXPECT_EQ(Log(), (std::vector<std::string>{Spawn(1), "kill 1001", Spawn(2)}));
    // The client is opened only once per start, even though two cores were spawned.
    EXPECT_EQ(platform->processOpens, 1);
    const auto session = state->SessionCounter();
    *shared.exited[kClient] = true;
    for (int i = 0; i < 5000 && state->SessionCounter() == session; ++i) std::this_thread::sleep_for(1ms);
    std::lock_guard lock(state->StateMutex());
    // The kill reaches 1002, the core of the second attempt, through the client watch opened
    // before the first spawn.
    EXPECT_EQ(Log().back(), "kill 1002");
    EXPECT_FALSE(state->CoreRunning());
}

TEST(TunAdapterMatchTest, NameAndState) {
    // The friendly name matches "Orvanel" regardless of case, while the description must contain
    // "Orvanel" with that exact case. Both cases need the adapter up and with a unicast address.
    EXPECT_TRUE(IsTunAdapter({"ORVANEL", "Wintun", true, true}));
    EXPECT_TRUE(IsTunAdapter({"Local Area Connection", "Orvanel Tunnel", true, true}));
    EXPECT_FALSE(IsTunAdapter({"Local Area Connection", "orvanel tunnel", true, true}));
    EXPECT_FALSE(IsTunAdapter({"Orvanel", "", false, true}));
    EXPECT_FALSE(IsTunAdapter({"Orvanel", "", true, false}));
    // The name must equal "Orvanel" as a whole, so "Orvanel2" doesn't match.
    EXPECT_FALSE(IsTunAdapter({"Orvanel2", "", true, true}));
}

}  // namespace
}  // namespace orvanel::tun
