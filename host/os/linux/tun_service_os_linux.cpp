#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

#include "host/os/linux/file_descriptor.h"
#include "host/os/tun_service_os.h"

namespace orvanel::os {
namespace {

class PidfdHandle final : public ProcessWaitHandle {
public:
    explicit PidfdHandle(int fd) : _fd(fd) {}
    bool HasExited() override {
        pollfd ready{_fd.Get(), POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1;
    }
    std::intptr_t NativeHandle() const override { return _fd.Get(); }

private:
    linux_backend::Fd _fd;
};

}  // namespace

OsStatus ListNetworkAdapters(std::vector<AdapterInfo>& adapters) {
    adapters.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return OsStatus::FromCode(static_cast<std::uint32_t>(errno));
    std::map<std::string, AdapterInfo> byName;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) continue;
        AdapterInfo& adapter = byName[entry->ifa_name];
        adapter.friendlyName = entry->ifa_name;
        adapter.up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
        if (entry->ifa_addr != nullptr &&
            (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6))
            adapter.hasUnicastAddress = true;
    }
    ::freeifaddrs(list);
    for (auto& [name, adapter] : byName) {
        std::ifstream alias("/sys/class/net/" + name + "/ifalias");
        std::getline(alias, adapter.description);
        adapters.push_back(std::move(adapter));
    }
    return {};
}

std::unique_ptr<ProcessWaitHandle> OpenProcessForWait(std::uint32_t pid) {
    if (pid == 0) return nullptr;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) return nullptr;
    return std::make_unique<PidfdHandle>(fd);
}

std::string GetProcessImagePath(std::uint32_t pid) {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::string() : path.string();
}

void WaitForEitherProcess(ProcessWaitHandle& first, ProcessWaitHandle& second, const StopEvent& cancel) {
    pollfd fds[3] = {{static_cast<int>(first.NativeHandle()), POLLIN, 0},
                     {static_cast<int>(second.NativeHandle()), POLLIN, 0},
                     {static_cast<int>(cancel.NativeHandle()), POLLIN, 0}};
    while (::poll(fds, 3, -1) < 0 && errno == EINTR) {
    }
}

}  // namespace orvanel::os
