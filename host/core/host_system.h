#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/os/named_lock.h"
#include "host/os/process.h"
#include "host/os/registry.h"
#include "host/os/system_error.h"

namespace orvanel::host {

// One source of uniformly distributed 32-bit numbers.
using Random32 = std::function<std::uint32_t()>;

// Everything of the operating system that the host's core uses, behind one seam: the
// product passes SystemHost (host/os), tests pass fakes that fail a chosen step. Calls may
// come from the UI thread and from the worker, never at the same time for the same facility
// (the busy flag orders them), except the notifier and the clock.
class HostSystem {
public:
    virtual ~HostSystem() = default;

    // The current user's registry hive.
    virtual os::Registry& registry() = 0;
    virtual void notifyProxySettingsChanged() = 0;
    virtual os::OsStatus acquireNamedLock(std::string_view name, std::chrono::milliseconds limit,
                                          std::unique_ptr<os::NamedLock>& lock) = 0;

    virtual bool isLoopbackPortBindable(std::uint16_t port) = 0;
    virtual bool connectLoopback(std::uint16_t port) = 0;
    virtual bool isNetworkConnected() = 0;
    // A new generator for each call, seeded from the system's non-deterministic source.
    virtual Random32 newRandomSource() = 0;
    virtual void sleepFor(std::chrono::milliseconds pause) = 0;

    virtual os::OsStatus examineRegularFile(const std::string& path, bool& isRegularFile) = 0;
    // Raises os::ProcessStartError.
    virtual std::unique_ptr<os::ContainedProcess> spawnContained(const os::ProcessLaunch& launch) = 0;
    virtual os::OsStatus spawnDetached(const os::DetachedLaunch& launch,
                                       std::unique_ptr<os::DetachedProcess>& process) = 0;
    virtual os::OsStatus currentProcessInJob(bool& inJob) = 0;
    virtual std::uint32_t currentProcessId() = 0;
    // Starts a thread running `body`; raises std::system_error when the system refuses.
    virtual std::thread startThread(std::function<void()> body) = 0;

    virtual std::optional<std::string> localAppDataPath() = 0;
    virtual os::OsStatus createDirectoryTree(const std::string& path) = 0;
    virtual os::OsStatus readSmallFile(const std::string& path, std::size_t limit,
                                       std::vector<std::uint8_t>& content, bool& tooLarge) = 0;
    virtual os::OsStatus replaceFileDurably(const std::string& path,
                                            std::span<const std::uint8_t> content) = 0;
    virtual os::OsStatus removeFile(const std::string& path) = 0;
    virtual os::OsStatus protectData(std::span<const std::uint8_t> plain, std::string_view description,
                                     std::vector<std::uint8_t>& blob) = 0;
    virtual os::OsStatus unprotectData(std::span<const std::uint8_t> blob,
                                       std::vector<std::uint8_t>& plain) = 0;
};

// The real system, through host/os. Children that must live as long as their owner are
// started on a spawner thread of its own (see os::ProcessSpawner).
class SystemHost final : public HostSystem {
public:
    SystemHost();
    ~SystemHost() override;

    os::Registry& registry() override { return *_registry; }
    void notifyProxySettingsChanged() override;
    os::OsStatus acquireNamedLock(std::string_view name, std::chrono::milliseconds limit,
                                  std::unique_ptr<os::NamedLock>& lock) override;
    bool isLoopbackPortBindable(std::uint16_t port) override;
    bool connectLoopback(std::uint16_t port) override;
    bool isNetworkConnected() override;
    Random32 newRandomSource() override;
    void sleepFor(std::chrono::milliseconds pause) override;
    os::OsStatus examineRegularFile(const std::string& path, bool& isRegularFile) override;
    std::unique_ptr<os::ContainedProcess> spawnContained(const os::ProcessLaunch& launch) override;
    os::OsStatus spawnDetached(const os::DetachedLaunch& launch,
                               std::unique_ptr<os::DetachedProcess>& process) override;
    os::OsStatus currentProcessInJob(bool& inJob) override;
    std::uint32_t currentProcessId() override;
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

private:
    std::unique_ptr<os::Registry> _registry;
    // Created on first use: the watchdog role never starts a contained child.
    std::unique_ptr<os::ProcessSpawner> _spawner;
};

}  // namespace orvanel::host
