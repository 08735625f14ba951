/*
 * Test doubles for the host. MemoryRegistry is an in-memory, case-insensitive registry with
 * scriptable faults. FakeHostSystem records bind tests, spawns and lock attempts and answers from
 * fields the test sets. FakeUiLoop counts wakes and lets a test wait for them. File operations use
 * the real os:: functions inside a per-instance temporary directory, while data protection is a
 * reversible byte transform. Key handles share their registry's mutex and data, so handles used on
 * worker threads see later changes made by the test.
 */
#include "host/core/tests/fake_host_system.h"

#include <cerrno>
#include <random>
#include <system_error>

#include "host/os/files.h"

namespace orvanel::host::testing {
namespace {

// Codes the predicates of both backends read as "not found" are the system's; the fakes use
// the real backends' files, so only registry absence needs one of its own.
os::OsStatus NotFound() {
#ifdef _WIN32
    return os::OsStatus::FromCode(2);
#else
    return os::OsStatus::FromCode(ENOENT);
#endif
}

// Every injected fault uses this one failing status, told apart only by its text.
os::OsStatus Broken(const char* what) {
    return os::OsStatus::Failure(5, what);
}

}  // namespace

// ASCII-only lowercasing. Every registry path and value name passes through it, so "ProxyEnable"
// and "proxyenable" name the same value.
std::string Folded(std::string_view text) {
    std::string folded(text);
    for (auto& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// A handle stores only the folded path and looks its key up on every call. Once the key is deleted
// from the owner, the handle's calls fail with "key deleted".
struct MemoryRegistry::Key final : os::RegistryKey {
    Key(MemoryRegistry& owner, std::string path, bool writable)
        : owner(owner), path(std::move(path)), writable(writable) {}

    os::OsStatus QueryValue(std::string_view name, std::optional<os::RegistryValue>& value) override {
        std::lock_guard lock(owner.mutex);
        // Cleared first, so neither a failure nor a missing value leaves a result from an earlier
        // call.
        value.reset();
        // Read faults are set per value name and apply in every key.
        if (owner.failingReads.count(Folded(name)) != 0) return Broken("read fault");
        const auto key = owner.keys.find(path);
        if (key == owner.keys.end()) return Broken("key deleted");
        if (const auto found = key->second.find(Folded(name)); found != key->second.end())
            value = found->second;
        // A missing value is success with an empty optional, unlike DeleteValue, which reports not
        // found.
        return {};
    }

    os::OsStatus SetValue(std::string_view name, std::uint32_t type,
                          std::span<const std::uint8_t> data) override {
        std::lock_guard lock(owner.mutex);
        if (!writable) return Broken("read-only key");
        // skip counts writes that still pass; times then counts failures, with a negative value
        // failing forever and 0 never failing. For example, FailWritesOf("ProxyServer", 1, 2) lets
        // two writes pass, fails the third and passes every later one.
        if (auto fault = owner.failingWrites.find(Folded(name)); fault != owner.failingWrites.end()) {
            auto& [skip, times] = fault->second;
            if (skip > 0) {
                --skip;
            } else if (times != 0) {
                if (times > 0) --times;
                return Broken("write fault");
            }
        }
        const auto key = owner.keys.find(path);
        if (key == owner.keys.end()) return Broken("key deleted");
        // Replaces any earlier value of the same folded name, including its type.
        key->second[Folded(name)] = os::RegistryValue{type, {data.begin(), data.end()}};
        // Only writes that reached the store are counted; rejected and faulted ones are not.
        ++owner.writes;
        return {};
    }

    os::OsStatus DeleteValue(std::string_view name) override {
        std::lock_guard lock(owner.mutex);
        if (!writable) return Broken("read-only key");
        const auto key = owner.keys.find(path);
        if (key == owner.keys.end()) return Broken("key deleted");
        // Deleting an absent value returns the same not-found status the real backends' predicates
        // recognise.
        if (key->second.erase(Folded(name)) == 0) return NotFound();
        return {};
    }

    MemoryRegistry& owner;
    std::string path;
    bool writable;
};

os::OsStatus MemoryRegistry::OpenKey(std::string_view path, os::RegistryAccess access,
                                     std::unique_ptr<os::RegistryKey>& key) {
    std::lock_guard lock(mutex);
    const auto folded = Folded(path);
    // Open faults are keyed by path and access, so a read open can succeed while a write open of
    // the same key fails.
    if (failingOpens.count({folded, access}) != 0) return Broken("open fault");
    if (keys.count(folded) == 0) return NotFound();
    // Writability follows the access asked for: only setValues handles accept SetValue and
    // DeleteValue.
    key = std::make_unique<Key>(*this, folded, access == os::RegistryAccess::setValues);
    return {};
}

os::OsStatus MemoryRegistry::CreateKey(std::string_view path, std::unique_ptr<os::RegistryKey>& key) {
    std::lock_guard lock(mutex);
    const auto folded = Folded(path);
    // Uses the write-open fault set, so FailOpenOf(path, setValues) also makes creating that key
    // fail.
    if (failingOpens.count({folded, os::RegistryAccess::setValues}) != 0) return Broken("create fault");
    // operator[] inserts an empty value map only when the key is absent; an existing key keeps its
    // values.
    keys[folded];
    key = std::make_unique<Key>(*this, folded, true);
    return {};
}

os::OsStatus MemoryRegistry::DeleteKeyTree(std::string_view path) {
    std::lock_guard lock(mutex);
    // Only the exact folded path is erased. Keys below it are separate entries in the flat map and
    // remain.
    if (keys.erase(Folded(path)) == 0) return NotFound();
    return {};
}

bool MemoryRegistry::HasKey(std::string_view path) const {
    std::lock_guard lock(mutex);
    return keys.count(Folded(path)) != 0;
}

MemoryRegistry::Values MemoryRegistry::ValuesOf(std::string_view path) const {
    std::lock_guard lock(mutex);
    const auto found = keys.find(Folded(path));
    // Returns a copy, so the caller can inspect it after the lock is released.
    return found == keys.end() ? Values{} : found->second;
}

void MemoryRegistry::Put(std::string_view path, std::string_view name, os::RegistryValue value) {
    std::lock_guard lock(mutex);
    // Creates the key when needed and bypasses every fault and the write counter, for seeding test
    // state.
    keys[Folded(path)][Folded(name)] = std::move(value);
}

void MemoryRegistry::FailWritesOf(std::string name, int times, int after) {
    std::lock_guard lock(mutex);
    // Replaces any earlier write fault for the same name.
    failingWrites[Folded(name)] = {after, times};
}

void MemoryRegistry::FailOpenOf(std::string path, os::RegistryAccess access) {
    std::lock_guard lock(mutex);
    failingOpens.insert({Folded(path), access});
}

void MemoryRegistry::FailReadsOf(std::string name) {
    std::lock_guard lock(mutex);
    failingReads.insert(Folded(name));
}

int MemoryRegistry::writeCount() const {
    std::lock_guard lock(mutex);
    return writes;
}

FakeHostSystem::FakeHostSystem() {
    // The counter keeps directory names distinct within one test process even if random_device
    // repeats a value.
    static std::atomic<int> counter{0};
    std::random_device device;
    appData = std::filesystem::temp_directory_path() /
              ("orvanel-host-test-" + std::to_string(device()) + "-" + std::to_string(counter.fetch_add(1)));
    // The directory exists before any code asks for localAppDataPath.
    std::filesystem::create_directories(appData);
    // A Windows profile always has the Internet Settings key.
    memoryRegistry.keys[Folded("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings")];
}

FakeHostSystem::~FakeHostSystem() {
    // The error_code overload keeps a cleanup failure from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(appData, ignored);
}

os::OsStatus FakeHostSystem::acquireNamedLock(std::string_view, std::chrono::milliseconds,
                                              std::unique_ptr<os::NamedLock>& lock) {
    // Counted even when the attempt is made to time out.
    ++lockAcquisitions;
    if (lockTimesOut) return Broken("timed out");
    lock = std::make_unique<os::NamedLock>();
    return {};
}

bool FakeHostSystem::isLoopbackPortBindable(std::uint16_t port) {
    // Each probe is recorded in order, so tests can check which candidates were tried and how
    // many.
    bindTests.push_back(port);
    return busyPorts.count(port) == 0;
}

bool FakeHostSystem::connectLoopback(std::uint16_t port) {
    // A listening function set by the test takes precedence. Without one, a port answers while the
    // most recently spawned fake core has not exited.
    if (listening) return listening(port);
    return !*coreExited;
}

Random32 FakeHostSystem::newRandomSource() {
    // Counted per source, so a test can tell how many port choices fell back to random draws.
    ++randomSources;
    return [this] {
        // An exhausted script yields 0xFFFFFFFF, which DrawRandomPort accepts as port 49999, so
        // draws cannot spin forever.
        if (randomScript.empty()) return std::uint32_t{0xFFFFFFFF};
        const auto next = randomScript.front();
        randomScript.pop_front();
        return next;
    };
}

os::OsStatus FakeHostSystem::examineRegularFile(const std::string&, bool& isRegularFile) {
    isRegularFile = coreIsRegularFile;
    return examineStatus;
}

std::unique_ptr<os::ContainedProcess> FakeHostSystem::spawnContained(const os::ProcessLaunch& launch) {
    // A test hook that runs before anything is recorded and may throw to simulate a failed start.
    if (spawnFailure) spawnFailure();
    coreLaunches.push_back(launch);
    // Each spawn gets a new exited flag shared with its fake process and replaces the one
    // connectLoopback reads.
    coreExited = std::make_shared<std::atomic<bool>>(false);
    return std::make_unique<FakeContainedProcess>(coreExited);
}

os::OsStatus FakeHostSystem::spawnDetached(const os::DetachedLaunch& launch,
                                           std::unique_ptr<os::DetachedProcess>& process) {
    // Recorded before the status check, so failed launch attempts are visible to tests as well.
    detachedLaunches.push_back(launch);
    if (!detachedStatus.ok()) return detachedStatus;
    // Each successful launch gets its own ended flag, shared with the fake process it returns.
    watchdogEnded = std::make_shared<std::atomic<bool>>(false);
    process = std::make_unique<FakeDetachedProcess>(watchdogEnded);
    return {};
}

os::OsStatus FakeHostSystem::currentProcessInJob(bool& inJobOut) {
    inJobOut = inJob;
    return inJobStatus;
}

std::thread FakeHostSystem::startThread(std::function<void()> body) {
    // Throws the same error type std::thread raises when no thread can be created.
    if (threadStartFails)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
    // onWorker runs on the new thread before the body, so a test can act at the very start of a
    // worker.
    return std::thread([this, body = std::move(body)] {
        if (onWorker) onWorker();
        body();
    });
}

std::optional<std::string> FakeHostSystem::localAppDataPath() {
    if (!appDataAvailable) return std::nullopt;
    return appData.string();
}

os::OsStatus FakeHostSystem::createDirectoryTree(const std::string& path) {
    return os::CreateDirectoryTree(path);
}

os::OsStatus FakeHostSystem::readSmallFile(const std::string& path, std::size_t limit,
                                           std::vector<std::uint8_t>& content, bool& tooLarge) {
    return os::ReadSmallFile(path, limit, content, tooLarge);
}

os::OsStatus FakeHostSystem::replaceFileDurably(const std::string& path,
                                                std::span<const std::uint8_t> content) {
    return os::ReplaceFileDurably(path, content);
}

os::OsStatus FakeHostSystem::removeFile(const std::string& path) {
    return os::RemoveFile(path);
}

os::OsStatus FakeHostSystem::protectData(std::span<const std::uint8_t> plain, std::string_view,
                                         std::vector<std::uint8_t>& blob) {
    if (protectFails) return os::OsStatus::Failure(13, "protect fault");
    // A leading 'P' marks the blob, and each byte is XORed with 0x5A; unprotectData reverses both.
    // For example, plain {0x00} becomes {'P', 0x5A}.
    blob = {'P'};
    for (const auto byte : plain) blob.push_back(static_cast<std::uint8_t>(byte ^ 0x5A));
    return {};
}

os::OsStatus FakeHostSystem::unprotectData(std::span<const std::uint8_t> blob,
                                           std::vector<std::uint8_t>& plain) {
    // An empty blob or one without the leading 'P' is rejected with the same status as a forced
    // failure.
    if (unprotectFails || blob.empty() || blob[0] != 'P') return os::OsStatus::Failure(13, "unprotect fault");
    plain.clear();
    for (std::size_t i = 1; i < blob.size(); ++i) plain.push_back(static_cast<std::uint8_t>(blob[i] ^ 0x5A));
    return {};
}

void FakeUiLoop::Wake() {
    std::lock_guard lock(_mutex);
    // Counted under the mutex and then signalled, so a waiter sees each new wake.
    ++_wakes;
    _woken.notify_all();
}

void FakeUiLoop::StartTimer(std::uint32_t id, std::chrono::milliseconds period) {
    // Starting an id that already has a timer replaces its period.
    timers[id] = period;
}

void FakeUiLoop::StopTimer(std::uint32_t id) {
    timers.erase(id);
}

int FakeUiLoop::WaitForWakeAfter(int seen) {
    std::unique_lock lock(_mutex);
    // Waits at most 30 seconds and returns the count either way, so a missing wake shows up in the
    // test's check of the count rather than as a hang.
    _woken.wait_for(lock, std::chrono::seconds(30), [&] { return _wakes > seen; });
    return _wakes;
}

int FakeUiLoop::wakes() const {
    std::lock_guard lock(_mutex);
    return _wakes;
}

}  // namespace orvanel::host::testing
