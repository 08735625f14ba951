#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/core/channel_dispatcher.h"
#include "host/core/host_system.h"
#include "host/os/ui_loop.h"

namespace orvanel::host::testing {

// An in-memory hive with the registry's rules (names without regard to ASCII case) and
// faults: a chosen value name whose write fails, key paths that cannot be opened.
class MemoryRegistry final : public os::Registry {
public:
    using Values = std::map<std::string, os::RegistryValue>;

    os::OsStatus OpenKey(std::string_view path, os::RegistryAccess access,
                         std::unique_ptr<os::RegistryKey>& key) override;
    os::OsStatus CreateKey(std::string_view path, std::unique_ptr<os::RegistryKey>& key) override;
    os::OsStatus DeleteKeyTree(std::string_view path) override;

    // Test access; paths and names as written, compared without case.
    bool HasKey(std::string_view path) const;
    Values ValuesOf(std::string_view path) const;
    void Put(std::string_view path, std::string_view name, os::RegistryValue value);

    // After `after` more successful writes of `name`, the next `times` writes fail (all of
    // them while `times` is negative).
    void FailWritesOf(std::string name, int times = -1, int after = 0);
    void FailOpenOf(std::string path, os::RegistryAccess access);
    void FailReadsOf(std::string name);
    int writeCount() const;

    struct Key;
    mutable std::mutex mutex;
    std::map<std::string, Values> keys;                        // folded path -> folded name -> value
    std::map<std::string, std::string> names;                  // folded name -> name as first written
    std::map<std::string, std::pair<int, int>> failingWrites;  // folded name -> {after, times}
    std::set<std::pair<std::string, os::RegistryAccess>> failingOpens;
    std::set<std::string> failingReads;
    int writes = 0;
};

std::string Folded(std::string_view text);

class FakeContainedProcess final : public os::ContainedProcess {
public:
    explicit FakeContainedProcess(std::shared_ptr<std::atomic<bool>> exited) : _exited(std::move(exited)) {}
    ~FakeContainedProcess() override { *_exited = true; }
    long Id() const override { return 777; }
    bool HasExited() override { return *_exited; }
    void Kill() override { *_exited = true; }
    bool WaitForExit(std::chrono::milliseconds) override { return *_exited; }

private:
    std::shared_ptr<std::atomic<bool>> _exited;
};

class FakeDetachedProcess final : public os::DetachedProcess {
public:
    explicit FakeDetachedProcess(std::shared_ptr<std::atomic<bool>> ended) : _ended(std::move(ended)) {}
    long Id() const override { return 888; }
    bool IsRunning() override { return !*_ended; }
    void Terminate() override { *_ended = true; }
    bool WaitForExit(std::chrono::milliseconds) override { return *_ended; }

private:
    std::shared_ptr<std::atomic<bool>> _ended;
};

// The host's system with every facility scripted. Files are real, under a temporary
// directory that stands for the local application data; data protection is a reversible
// transform that can be told to fail.
class FakeHostSystem final : public HostSystem {
public:
    FakeHostSystem();
    ~FakeHostSystem() override;

    os::Registry& registry() override { return memoryRegistry; }
    void notifyProxySettingsChanged() override { ++notifications; }
    os::OsStatus acquireNamedLock(std::string_view name, std::chrono::milliseconds limit,
                                  std::unique_ptr<os::NamedLock>& lock) override;
    bool isLoopbackPortBindable(std::uint16_t port) override;
    bool connectLoopback(std::uint16_t port) override;
    bool isNetworkConnected() override {
        ++networkQueries;
        return networkConnected;
    }
    Random32 newRandomSource() override;
    void sleepFor(std::chrono::milliseconds) override {}
    os::OsStatus examineRegularFile(const std::string& path, bool& isRegularFile) override;
    std::unique_ptr<os::ContainedProcess> spawnContained(const os::ProcessLaunch& launch) override;
    os::OsStatus spawnDetached(const os::DetachedLaunch& launch,
                               std::unique_ptr<os::DetachedProcess>& process) override;
    os::OsStatus currentProcessInJob(bool& inJob) override;
    std::uint32_t currentProcessId() override { return processId; }
    std::thread startThread(std::function<void()> body) override;
    std::optional<std::string> localAppDataPath() override;
    os::OsStatus createDirectoryTree(const std::string& path) override;
    os::OsStatus readSmallFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& content,
                               bool& tooLarge) override;
    os::OsStatus replaceFileDurably(const std::string& path, std::span<const std::uint8_t> content) override;
    os::OsStatus removeFile(const std::string& path) override;
    os::OsStatus protectData(std::span<const std::uint8_t> plain, std::string_view description,
                             std::vector<std::uint8_t>& blob) override;
    os::OsStatus unprotectData(std::span<const std::uint8_t> blob, std::vector<std::uint8_t>& plain) override;

    MemoryRegistry memoryRegistry;
    std::atomic<int> notifications{0};
    bool lockTimesOut = false;
    int lockAcquisitions = 0;
    std::set<std::uint16_t> busyPorts;
    std::vector<std::uint16_t> bindTests;
    // Ports that accept connections; while empty, every port answers when a core runs.
    std::function<bool(std::uint16_t)> listening;
    std::deque<std::uint32_t> randomScript;
    int randomSources = 0;
    std::atomic<bool> networkConnected{true};
    std::atomic<int> networkQueries{0};

    os::OsStatus examineStatus;
    bool coreIsRegularFile = true;
    // Thrown by spawnContained when set.
    std::function<void()> spawnFailure;
    std::vector<os::ProcessLaunch> coreLaunches;
    std::shared_ptr<std::atomic<bool>> coreExited = std::make_shared<std::atomic<bool>>(true);

    os::OsStatus detachedStatus;
    os::OsStatus inJobStatus;
    bool inJob = false;
    std::vector<os::DetachedLaunch> detachedLaunches;
    std::shared_ptr<std::atomic<bool>> watchdogEnded = std::make_shared<std::atomic<bool>>(true);

    std::uint32_t processId = 4242;
    bool threadStartFails = false;
    // Runs on the worker before it touches anything (tests throw from here).
    std::function<void()> onWorker;

    bool appDataAvailable = true;
    std::filesystem::path appData;
    bool protectFails = false;
    bool unprotectFails = false;
};

// The UI loop of a test: records timers, counts wakes and lets the test wait for one.
class FakeUiLoop final : public os::UiLoop {
public:
    void Wake() override;
    void StartTimer(std::uint32_t id, std::chrono::milliseconds period) override;
    void StopTimer(std::uint32_t id) override;
    int Run() override { return 0; }
    void Quit(int) override {}

    // Blocks until the wake count exceeds `seen` (generous deadline); the new count.
    int WaitForWakeAfter(int seen);
    int wakes() const;

    std::map<std::uint32_t, std::chrono::milliseconds> timers;

private:
    mutable std::mutex _mutex;
    std::condition_variable _woken;
    int _wakes = 0;
};

// A dispatcher whose turns run when the test says so.
class ManualDispatcher {
public:
    ManualDispatcher()
        : dispatcher([this](std::function<void()> turn) { _turns.push_back(std::move(turn)); }) {}
    void RunUntilIdle() {
        while (!_turns.empty()) {
            auto turn = std::move(_turns.front());
            _turns.pop_front();
            turn();
        }
    }
    engine::BinaryMessenger& app() { return dispatcher.messenger(engine::ChannelSide::application); }
    engine::BinaryMessenger& host() { return dispatcher.messenger(engine::ChannelSide::host); }

private:
    std::deque<std::function<void()>> _turns;

public:
    engine::ChannelDispatcher dispatcher;
};

}  // namespace orvanel::host::testing
