/*
 * Answers the TUN service's system queries on Linux. Adapters come from getifaddrs merged by name
 * plus their sysfs alias, a process's image comes from its /proc exe link, and users come from the
 * effective uid and the passwd database. RunElevated forks and execs a helper, through pkexec
 * unless already root, and hands back a ChildProcess whose exit code appears only after
 * WaitForExit has reaped it.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "host/os/linux/environment_snapshot.h"
#include "host/os/tun_service_os.h"
#include "host/os/tun_sid.h"

namespace orvanel::os {

OsStatus ListNetworkAdapters(std::vector<AdapterInfo>& adapters) {
    adapters.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return OsStatus::FromCode(static_cast<std::uint32_t>(errno));
    // getifaddrs gives one entry per address, so entries are merged by name; the map also yields
    // the adapters sorted by name.
    std::map<std::string, AdapterInfo> byName;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) continue;
        AdapterInfo& adapter = byName[entry->ifa_name];
        adapter.friendlyName = entry->ifa_name;
        // Both flags are needed, and each entry of the interface overwrites the value.
        adapter.up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
        // Only an IPv4 or IPv6 address counts; entries of other families do not.
        if (entry->ifa_addr != nullptr &&
            (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6))
            adapter.hasUnicastAddress = true;
    }
    ::freeifaddrs(list);
    for (auto& [name, adapter] : byName) {
        // When the alias file is missing, getline fails and the description is left as it was.
        std::ifstream alias("/sys/class/net/" + name + "/ifalias");
        std::getline(alias, adapter.description);
        adapters.push_back(std::move(adapter));
    }
    return {};
}

std::string GetProcessImagePath(std::uint32_t pid) {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    // Empty when the link cannot be read, for example when the process is gone or not readable by
    // this user.
    return error ? std::string() : path.string();
}

void WaitForEitherProcess(ProcessWaitHandle& first, ProcessWaitHandle& second, const StopEvent& cancel) {
    pollfd fds[3] = {{static_cast<int>(first.NativeHandle()), POLLIN, 0},
                     {static_cast<int>(second.NativeHandle()), POLLIN, 0},
                     {static_cast<int>(cancel.NativeHandle()), POLLIN, 0}};
    // Blocks with no timeout until any of the three handles is readable. An interrupted poll is
    // retried, any other error returns at once, and the caller is not told which handle fired.
    while (::poll(fds, 3, -1) < 0 && errno == EINTR) {
    }
}

std::string GetCurrentUserSid() {
    // Uses the uid the process runs as, not the one that started it.
    return TunSidOfUid(::geteuid());
}

bool IsUserAccountSid(const std::string& sid) {
    const auto uid = UidOfTunSid(sid);
    if (!uid) return false;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // True only when the SID parses to a uid the passwd database knows; an entry too large for the
    // 4096-byte buffer makes getpwuid_r fail, which also gives false.
    return ::getpwuid_r(*uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr;
}

namespace {

class ChildProcess final : public ElevatedProcess {
public:
    explicit ChildProcess(pid_t pid) : _pid(pid) {}
    ~ChildProcess() override {
        // Left to finish alone when nobody waited for it; init reaps it after we are gone.
        if (!_exitCode) ::waitpid(_pid, nullptr, WNOHANG);
    }
    bool WaitForExit(std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (_exitCode) return true;
            int status = 0;
            const pid_t done = ::waitpid(_pid, &status, WNOHANG);
            if (done == _pid) {
                // Any ending other than a normal exit, such as death by a signal, is recorded as
                // 1. Caching matters because a reaped pid cannot be waited on again.
                _exitCode = WIFEXITED(status) ? static_cast<std::uint32_t>(WEXITSTATUS(status)) : 1U;
                return true;
            }
            if (done < 0 && errno != EINTR) return false;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            // Polls every 10 ms, so a limit of 0 checks once, and a wait may pass its limit by up
            // to one interval.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::optional<std::uint32_t> ExitCode() override { return _exitCode; }

private:
    pid_t _pid;
    std::optional<std::uint32_t> _exitCode;
};

}  // namespace

OsStatus RunElevated(const std::string& executable, const std::vector<std::string>& arguments,
                     std::unique_ptr<ElevatedProcess>& process) {
    std::vector<std::string> strings;
    // For example, when not root, executable "/opt/h" with arguments {"-x"} gives argv
    // "/usr/bin/pkexec", "/opt/h", "-x", null. execve searches no PATH, so the first entry must be
    // a full path.
    if (::geteuid() != 0) strings.push_back("/usr/bin/pkexec");
    strings.push_back(executable);
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : strings) argv.push_back(text.data());
    argv.push_back(nullptr);
    // Built before fork so that the child calls only execve and _exit, which are async-signal-safe
    // even when the process has other threads.
    const linux_backend::EnvironmentSnapshot environment;
    const pid_t pid = ::fork();
    if (pid < 0) return OsStatus::FromCode(static_cast<std::uint32_t>(errno));
    if (pid == 0) {
        ::execve(argv[0], argv.data(), environment.Get());
        ::_exit(127);
    }
    process = std::make_unique<ChildProcess>(pid);
    return {};
}

}  // namespace orvanel::os
