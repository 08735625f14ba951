/*
 * Implements HostSystem for the real machine, and almost every method forwards straight to the
 * matching os:: function. The current-user registry is opened once, at construction. The process
 * spawner is created on the first contained spawn and reused afterwards. Each random source
 * carries its own seeded generator. Callers see only the HostSystem methods, so the same code
 * paths run against this class or against a test fake.
 */
#include <random>

#include "host/core/host_system.h"
#include "host/os/data_protection.h"
#include "host/os/files.h"
#include "host/os/local_app_data.h"
#include "host/os/network.h"
#include "host/os/proxy_change_notifier.h"

namespace orvanel::host {

// The current-user registry root is opened once here and held for the object's lifetime.
SystemHost::SystemHost() : _registry(os::OpenCurrentUserRegistry()) {}

SystemHost::~SystemHost() = default;

void SystemHost::notifyProxySettingsChanged() {
    os::NotifyProxySettingsChanged();
}

os::OsStatus SystemHost::acquireNamedLock(std::string_view name, std::chrono::milliseconds limit,
                                          std::unique_ptr<os::NamedLock>& lock) {
    return os::AcquireNamedLock(name, limit, lock);
}

bool SystemHost::isLoopbackPortBindable(std::uint16_t port) {
    return os::IsLoopbackPortBindable(port);
}

bool SystemHost::connectLoopback(std::uint16_t port) {
    return os::ConnectLoopback(port);
}

bool SystemHost::isNetworkConnected() {
    return os::IsNetworkConnected();
}

// Each call seeds a new Mersenne Twister from random_device. The shared_ptr keeps the generator
// alive inside the returned function, and copies of that function draw from one shared sequence.
Random32 SystemHost::newRandomSource() {
    std::random_device device;
    auto generator = std::make_shared<std::mt19937>(device());
    return [generator] { return static_cast<std::uint32_t>((*generator)()); };
}

void SystemHost::sleepFor(std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
}

os::OsStatus SystemHost::examineRegularFile(const std::string& path, bool& isRegularFile) {
    return os::ExamineRegularFile(path, isRegularFile);
}

std::unique_ptr<os::ContainedProcess> SystemHost::spawnContained(const os::ProcessLaunch& launch) {
    // Created on first use and kept, so every later contained spawn goes through the same spawner.
    if (!_spawner) _spawner = std::make_unique<os::ProcessSpawner>();
    return _spawner->Spawn(launch);
}

os::OsStatus SystemHost::spawnDetached(const os::DetachedLaunch& launch,
                                       std::unique_ptr<os::DetachedProcess>& process) {
    return os::SpawnDetached(launch, process);
}

os::OsStatus SystemHost::currentProcessInJob(bool& inJob) {
    return os::CurrentProcessInJob(inJob);
}

std::uint32_t SystemHost::currentProcessId() {
    return os::CurrentProcessId();
}

// The thread is already running on return; the caller owns it and must join or detach it before it
// is destroyed, as std::thread requires.
std::thread SystemHost::startThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

std::optional<std::string> SystemHost::localAppDataPath() {
    return os::LocalAppDataPath();
}

os::OsStatus SystemHost::createDirectoryTree(const std::string& path) {
    return os::CreateDirectoryTree(path);
}

os::OsStatus SystemHost::readSmallFile(const std::string& path, std::size_t limit,
                                       std::vector<std::uint8_t>& content, bool& tooLarge) {
    return os::ReadSmallFile(path, limit, content, tooLarge);
}

os::OsStatus SystemHost::replaceFileDurably(const std::string& path, std::span<const std::uint8_t> content) {
    return os::ReplaceFileDurably(path, content);
}

os::OsStatus SystemHost::removeFile(const std::string& path) {
    return os::RemoveFile(path);
}

os::OsStatus SystemHost::protectData(std::span<const std::uint8_t> plain, std::string_view description,
                                     std::vector<std::uint8_t>& blob) {
    return os::ProtectData(plain, description, blob);
}

os::OsStatus SystemHost::unprotectData(std::span<const std::uint8_t> blob, std::vector<std::uint8_t>& plain) {
    return os::UnprotectData(blob, plain);
}

}  // namespace orvanel::host
