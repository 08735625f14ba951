// The service manager stand-in. A service is a record in the machine hive under
// "SYSTEM\CurrentControlSet\Services\<name>" (its command line, start type, account, the
// SDDL text of its permissions, and while it runs its state and process id) plus a process.
// Starting spawns the command line detached (its own session, reparented to init) with
// ORVANEL_SCM_CONTROL naming the control socket, on which the service takes STOP and
// SHUTDOWN. The new process runs the command only once the record names it start-pending, so
// that its own reports always come after that one and are never overwritten by it. All access
// belongs to the account that owns the machine root; start and query also to the account the
// permissions name with those rights. The service runs with the rights of whoever started it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/os/linux/file_descriptor.h"
#include "host/os/machine_paths.h"
#include "host/os/registry.h"
#include "host/os/service_manager.h"
#include "host/os/tun_sid.h"

extern char** environ;

namespace orvanel::os {
namespace {

using linux_backend::Fd;

constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr char kControlVariable[] = "ORVANEL_SCM_CONTROL";

std::string RecordPath(std::string_view name) {
    return kServicesKey + std::string(name);
}

std::string ControlSocketPath(std::string_view name) {
    return MachineRootDirectory() + "/run/scm-" + std::string(name) + ".control";
}

// Root, or the account that owns the machine root directory, counts as the administrator; a failed
// stat means not one.
bool IsAdministrator() {
    struct stat status {};
    if (::geteuid() == 0) return true;
    return ::stat(MachineRootDirectory().c_str(), &status) == 0 && status.st_uid == ::geteuid();
}

// Alive and not a zombie.
bool IsAlive(std::uint32_t pid) {
    // Reads the state letter from /proc/<pid>/stat. It follows the last ')' because the command
    // name in parentheses may itself hold ')'; in "42 (svc) S ..." the letter sits two characters
    // after it. Z and X count as gone, as does a missing file.
    if (pid == 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!stat || !std::getline(stat, text)) return false;
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' &&
           text[close + 2] != 'X';
}

// Decodes little-endian UTF-16 text up to the first zero unit or an odd trailing byte; units above
// 0x7F become '?'. Bytes 2F 00 61 00 00 00 give "/a".
std::string StringOf(const RegistryValue& value) {
    std::string out;
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        const unsigned unit = value.data[i] | (value.data[i + 1] << 8);
        if (unit == 0) break;
        if (unit < 0x80)
            out.push_back(static_cast<char>(unit));
        else
            out.push_back('?');  // the stand-in's records hold ASCII paths and SIDs
    }
    return out;
}

// Whether the permissions grant the calling account every right in `rights` (SDDL letters
// pairs such as "RP").
bool Granted(const std::string& sddl, std::initializer_list<std::string_view> rights) {
    const std::string own = TunSidOfUid(::geteuid());
    std::size_t at = 0;
    // Each "(A;;rights;;;sid)" entry is taken in turn: of the text after "(A;;" up to ')', the
    // last ';' field must equal the caller's SID exactly and the first field holds the rights. All
    // requested rights must come from one entry.
    while ((at = sddl.find("(A;;", at)) != std::string::npos) {
        const auto end = sddl.find(')', at);
        if (end == std::string::npos) break;
        const std::string ace = sddl.substr(at + 4, end - at - 4);
        at = end;
        const auto sidAt = ace.rfind(';');
        if (sidAt == std::string::npos || ace.substr(sidAt + 1) != own) continue;
        const std::string mask = ace.substr(0, ace.find(';'));
        bool all = true;
        for (const auto right : rights) {
            bool found = false;
            // Rights are compared at even offsets only, two letters at a time: in "LCRP" the pair
            // "CR" never matches, while "LC" and "RP" do.
            for (std::size_t i = 0; i + 1 < mask.size(); i += 2)
                found = found || mask.compare(i, 2, right) == 0;
            all = all && found;
        }
        if (all) return true;
    }
    return false;
}

// Splits on spaces, with double quotes grouping and not kept; there is no escaping. `"/opt/a
// b/svc" -x` gives "/opt/a b/svc" and "-x"; an unclosed quote runs to the end, and `""` gives an
// empty part.
std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        std::string part;
        if (line[i] == '"') {
            const auto end = line.find('"', i + 1);
            part = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? line.size() : end + 1;
        } else {
            const auto end = line.find(' ', i);
            part = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? line.size() : end;
        }
        parts.push_back(part);
    }
    return parts;
}

OsStatus ErrnoStatus() {
    return OsStatus::FromCode(static_cast<std::uint32_t>(errno));
}

// Starts the command line in a session of its own, reparented to init, with the control
// variable added to our environment. `recordStarted` gets the service's process id before the
// command runs; the process ends unrun when we could not let it go on.
OsStatus SpawnService(const std::vector<std::string>& command, const std::string& control,
                      const std::function<void(pid_t)>& recordStarted) {
    // Both arrays are built before fork, so the children only make system calls up to exec.
    std::vector<std::string> strings = command;
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Any inherited variable whose name starts with the control variable's is dropped, so the
        // one appended below is the only one.
        if (std::strncmp(*entry, kControlVariable, std::strlen(kControlVariable)) != 0)
            environment.push_back(*entry);
    }
    environment.push_back(std::string(kControlVariable) + "=" + control);
    std::vector<char*> envp;
    for (auto& s : environment) envp.push_back(s.data());
    envp.push_back(nullptr);

    // Close-on-exec pipes: `report` carries the service's id from the middle process, `release`
    // lets the service go on once the start is recorded; neither reaches the executed command.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return ErrnoStatus();
    Fd readEnd(report[0]), writeEnd(report[1]);
    int release[2];
    if (::pipe2(release, O_CLOEXEC) != 0) return ErrnoStatus();
    Fd waitEnd(release[0]), releaseEnd(release[1]);
    const pid_t middle = ::fork();
    if (middle < 0) return ErrnoStatus();
    // The middle process starts a new session, forks the service and exits, so the service is no
    // child of ours.
    if (middle == 0) {
        ::setsid();
        const pid_t service = ::fork();
        if (service == 0) {
            // Only our copy closed: when the starter goes away without a word, the read ends.
            ::close(releaseEnd.Get());
            // Blocks until the starter writes one byte; EINTR is retried, and end of file or an
            // error ends the process with 127 without running the command.
            char go = 0;
            ssize_t got = 0;
            while ((got = ::read(waitEnd.Get(), &go, 1)) < 0 && errno == EINTR) {
            }
            if (got != 1) ::_exit(127);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            // The blocked-signal set survives fork and exec, so it is emptied for the command.
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        // The id travels as 64 bits; if the inner fork failed it is -1, which the starter rejects.
        const std::int64_t value = service;
        (void)!::write(writeEnd.Get(), &value, sizeof value);
        ::_exit(0);
    }
    // Our copies of the `report` write end and the `release` read end are closed, so the read
    // below sees end of file if the middle process dies without writing.
    writeEnd.Reset();
    waitEnd.Reset();
    ::waitpid(middle, nullptr, 0);
    std::int64_t value = -1;
    // A short read or an id not above zero gives ECHILD; a service that was forked then sees end
    // of file when `releaseEnd` closes on return and exits unrun.
    if (::read(readEnd.Get(), &value, sizeof value) != sizeof value || value <= 0)
        return OsStatus::FromCode(ECHILD);
    recordStarted(static_cast<pid_t>(value));
    const char go = 1;
    // If this write fails, returning closes `releaseEnd`, and the waiting service exits with 127.
    if (::write(releaseEnd.Get(), &go, 1) != 1) return ErrnoStatus();
    return {};
}

class StandInService final : public ServiceHandle {
public:
    StandInService(std::string name, ServiceAccess access, std::shared_ptr<Registry> hive)
        : _name(std::move(name)), _access(access), _hive(std::move(hive)) {}

    // Needs more than query access and a stopped service. The first part of ImagePath must be an
    // absolute path that passes the execute check; a relative one gives ENOEXEC.
    OsStatus Start() override {
        if (_access == ServiceAccess::queryStatus) return OsStatus::FromCode(EACCES);
        ServiceStatusInfo current;
        if (auto status = QueryStatus(current); !status.ok()) return status;
        if (current.state != ServiceState::stopped)
            return OsStatus::Failure(EALREADY, "the service is running");
        std::string command;
        if (auto status = ReadString("ImagePath", command); !status.ok()) return status;
        const auto parts = SplitCommandLine(command);
        if (parts.empty() || parts[0].empty() || parts[0][0] != '/') return OsStatus::FromCode(ENOEXEC);
        if (::access(parts[0].c_str(), X_OK) != 0) return ErrnoStatus();
        // Runs while the service still blocks on the release pipe; failures to write the record
        // are not reported.
        return SpawnService(parts, ControlSocketPath(_name), [this](pid_t pid) {
            WriteState(ServiceState::startPending, static_cast<std::uint32_t>(pid));
        });
    }

    // A running state is reported only when State is present and not stopped and ProcessId names a
    // live process; a record left by a process that died leaves `status` value-initialized. Only
    // failing to open the record is returned, not value read errors.
    OsStatus QueryStatus(ServiceStatusInfo& status) override {
        std::unique_ptr<RegistryKey> key;
        if (auto opened = _hive->OpenKey(RecordPath(_name), RegistryAccess::queryValues, key); !opened.ok())
            return opened;
        std::optional<RegistryValue> state, pid;
        key->QueryValue("State", state);
        key->QueryValue("ProcessId", pid);
        const auto stateNumber = state ? RegistryDwordOf(*state) : std::nullopt;
        const auto pidNumber = pid ? RegistryDwordOf(*pid) : std::nullopt;
        status = {};
        if (stateNumber && *stateNumber != static_cast<std::uint32_t>(ServiceState::stopped) && pidNumber &&
            IsAlive(*pidNumber)) {
            status.state = static_cast<ServiceState>(*stateNumber);
            status.processId = *pidNumber;
        }
        return {};
    }

    // Returns once STOP is sent, without waiting for the service to stop.
    OsStatus Stop() override {
        if (_access != ServiceAccess::all) return OsStatus::FromCode(EACCES);
        return SendControl("STOP");
    }

    OsStatus ChangeBinaryPath(const std::string& binaryPath) override {
        if (_access != ServiceAccess::all) return OsStatus::FromCode(EACCES);
        std::unique_ptr<RegistryKey> key;
        if (auto opened = _hive->OpenKey(RecordPath(_name), RegistryAccess::setValues, key); !opened.ok())
            return opened;
        const auto path = RegistryString(binaryPath);
        const auto start = RegistryDword(3);
        // ImagePath is written first; if that fails, Start keeps its old value.
        if (auto status = key->SetValue("ImagePath", path.type, path.data); !status.ok()) return status;
        return key->SetValue("Start", start.type, start.data);
    }

    OsStatus Delete() override {
        if (_access != ServiceAccess::all) return OsStatus::FromCode(EACCES);
        // Removes the record with all its values; a running process is not touched.
        return _hive->DeleteKeyTree(RecordPath(_name));
    }

    OsStatus SetSecurity(const std::string& sddl) override {
        if (_access != ServiceAccess::all) return OsStatus::FromCode(EACCES);
        // Only a DACL string starting "D:" is accepted; it is stored as is and parsed by Granted
        // when a non-administrator opens the service.
        if (sddl.rfind("D:", 0) != 0) return OsStatus::FromCode(EINVAL);
        std::unique_ptr<RegistryKey> key;
        if (auto opened = _hive->OpenKey(RecordPath(_name), RegistryAccess::setValues, key); !opened.ok())
            return opened;
        const auto value = RegistryString(sddl);
        return key->SetValue("Security", value.type, value.data);
    }

private:
    OsStatus ReadString(std::string_view value, std::string& text) {
        std::unique_ptr<RegistryKey> key;
        if (auto opened = _hive->OpenKey(RecordPath(_name), RegistryAccess::queryValues, key); !opened.ok())
            return opened;
        std::optional<RegistryValue> stored;
        if (auto status = key->QueryValue(value, stored); !status.ok()) return status;
        // A missing value and one of another type both give ENOENT.
        if (!stored || stored->type != kRegSz) return OsStatus::FromCode(ENOENT);
        text = StringOf(*stored);
        return {};
    }

    // Failures are ignored. ProcessId is written before State, so a reader that sees the new State
    // and then reads ProcessId, as QueryStatus does, gets this id or a later one.
    void WriteState(ServiceState state, std::uint32_t pid) {
        std::unique_ptr<RegistryKey> key;
        if (!_hive->OpenKey(RecordPath(_name), RegistryAccess::setValues, key).ok()) return;
        const auto stateValue = RegistryDword(static_cast<std::uint32_t>(state));
        const auto pidValue = RegistryDword(pid);
        key->SetValue("ProcessId", pidValue.type, pidValue.data);
        key->SetValue("State", stateValue.type, stateValue.data);
    }

    // Sends one newline-terminated line per connection, as ControlChannel reads a single message
    // from each client. Any failed connect, such as when nothing listens, becomes ENOTCONN;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    OsStatus SendControl(const std::string& control) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = ControlSocketPath(_name);
        if (path.size() >= sizeof address.sun_path) return OsStatus::FromCode(ENAMETOOLONG);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd.Valid()) return ErrnoStatus();
        if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return OsStatus::Failure(ENOTCONN, "the service is not running");
        const std::string line = control + "\n";
        if (::send(fd.Get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            return ErrnoStatus();
        return {};
    }

    std::string _name;
    ServiceAccess _access;
    std::shared_ptr<Registry> _hive;
};

class StandInManager final : public ServiceManager {
public:
    StandInManager(bool allAccess, std::shared_ptr<Registry> hive)
        : _all(allAccess), _hive(std::move(hive)) {}

    OsStatus OpenService(std::string_view name, ServiceAccess access,
                         std::unique_ptr<ServiceHandle>& service) override {
        if (access == ServiceAccess::all && !_all) return OsStatus::FromCode(EACCES);
        std::unique_ptr<RegistryKey> key;
        if (auto opened = _hive->OpenKey(RecordPath(name), RegistryAccess::queryValues, key); !opened.ok())
            return IsNotFound(opened) ? OsStatus::Failure(ENOENT, "the service does not exist") : opened;
        // Administrators skip this check. Others need an entry naming their own SID: LC for query
        // access, LC and RP for any other. A record without a Security value gives an empty
        // string, so such opens are refused.
        if (!IsAdministrator()) {
            std::optional<RegistryValue> security;
            key->QueryValue("Security", security);
            const std::string sddl = security ? StringOf(*security) : std::string();
            const bool allowed =
                access == ServiceAccess::queryStatus ? Granted(sddl, {"LC"}) : Granted(sddl, {"LC", "RP"});
            if (!allowed) return OsStatus::FromCode(EACCES);
        }
        service = std::make_unique<StandInService>(std::string(name), access, _hive);
        return {};
    }

    OsStatus CreateService(std::string_view name, const ServiceConfig& config,
                           std::unique_ptr<ServiceHandle>& service) override {
        if (!_all) return OsStatus::FromCode(EACCES);
        std::unique_ptr<RegistryKey> existing;
        if (_hive->OpenKey(RecordPath(name), RegistryAccess::queryValues, existing).ok())
            return OsStatus::Failure(EEXIST, "the service exists");
        std::unique_ptr<RegistryKey> key;
        if (auto created = _hive->CreateKey(RecordPath(name), key); !created.ok()) return created;
        const std::vector<std::pair<const char*, RegistryValue>> values = {
            {"DisplayName", RegistryString(config.displayName)},
            {"ObjectName", RegistryString("LocalSystem")},
            {"Type", RegistryDword(0x10)},
            {"Start", RegistryDword(3)},
            {"ErrorControl", RegistryDword(1)},
            {"ImagePath", RegistryString(config.binaryPath)},
        };
        // Stops at the first failed write and returns it; the key and any values written before it
        // stay.
        for (const auto& [valueName, value] : values) {
            if (auto status = key->SetValue(valueName, value.type, value.data); !status.ok()) return status;
        }
        // Full access without the Security check, since only a manager with `_all` gets here.
        service = std::make_unique<StandInService>(std::string(name), ServiceAccess::all, _hive);
        return {};
    }

private:
    // True only when OpenServiceManager found an administrator; it gates full-access opens and
    // creation.
    bool _all;
    std::shared_ptr<Registry> _hive;
};

// The service process's control socket and its reader.
class ControlChannel final : public ServiceStatusReporter {
public:
    ControlChannel(std::string name, Fd listener, std::string path,
                   std::function<void(std::uint32_t)> handler)
        : _name(std::move(name)),
          _listener(std::move(listener)),
          _path(std::move(path)),
          _end(::eventfd(0, EFD_CLOEXEC)),
          _hive(OpenLocalMachineRegistry()) {
        // Started in the body, after every member Serve uses is built.
        _thread = std::thread([this, handler = std::move(handler)] { Serve(handler); });
    }
    // Wakes Serve through the eventfd, waits for it to return, including any handler call in
    // progress, then removes the socket file.
    ~ControlChannel() override {
        const std::uint64_t one = 1;
        (void)!::write(_end.Get(), &one, sizeof one);
        _thread.join();
        ::unlink(_path.c_str());
    }

    // The mutex keeps concurrent reports from interleaving their two writes; the record gets this
    // process's own id, and failures are dropped.
    void Report(ServiceState state) override {
        std::lock_guard lock(_mutex);
        std::unique_ptr<RegistryKey> key;
        if (!_hive->OpenKey(RecordPath(_name), RegistryAccess::setValues, key).ok()) return;
        const auto pid = RegistryDword(static_cast<std::uint32_t>(::getpid()));
        const auto value = RegistryDword(static_cast<std::uint32_t>(state));
        key->SetValue("ProcessId", pid.type, pid.data);
        key->SetValue("State", value.type, value.data);
    }

private:
    void Serve(const std::function<void(std::uint32_t)>& handler) {
        for (;;) {
            pollfd fds[2] = {{_listener.Get(), POLLIN, 0}, {_end.Get(), POLLIN, 0}};
            // Waits without timeout on the listener and the stop eventfd; a signal restarts the
            // wait, any other poll error ends the thread.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // A stop request wins even when a client is also waiting.
            if ((fds[1].revents & POLLIN) != 0) return;
            Fd client(::accept4(_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client.Valid()) continue;
            char buffer[32] = {};
            pollfd readable{client.Get(), POLLIN, 0};
            // A client gets one second to send; a single recv of at most 31 bytes must then hold
            // the whole command, matched exactly with its newline. Anything else is dropped and
            // the connection closed when `client` leaves scope.
            if (::poll(&readable, 1, 1000) != 1) continue;
            const ssize_t count = ::recv(client.Get(), buffer, sizeof buffer - 1, 0);
            if (count <= 0) continue;
            const std::string line(buffer, static_cast<std::size_t>(count));
            if (line == "STOP\n")
                handler(kServiceControlStop);
            else if (line == "SHUTDOWN\n")
                handler(kServiceControlShutdown);
        }
    }

    std::string _name;
    Fd _listener;
    std::string _path;
    Fd _end;
    std::unique_ptr<Registry> _hive;
    std::mutex _mutex;
    std::thread _thread;
};

// Set by RunServiceDispatcher and read by RegisterServiceControlHandler, so registration only
// works after the dispatcher has stored the path, e.g. from inside serviceMain.
std::string& DispatchedControlPath() {
    static std::string path;
    return path;
}

}  // namespace

// Full access needs an administrator here; OpenService checks per-service permissions for the
// rest.
OsStatus OpenServiceManager(bool allAccess, std::unique_ptr<ServiceManager>& manager) {
    if (allAccess && !IsAdministrator()) return OsStatus::FromCode(EACCES);
    manager =
        std::make_unique<StandInManager>(allAccess, std::shared_ptr<Registry>(OpenLocalMachineRegistry()));
    return {};
}

bool IsServiceMissing(const OsStatus& status) {
    return status.code() == ENOENT;
}
bool IsServiceAlreadyRunning(const OsStatus& status) {
    return status.code() == EALREADY;
}

// Needs the control variable set by SpawnService to an absolute path; stores it and runs
// serviceMain on this thread, returning only after it does.
OsStatus RunServiceDispatcher(std::string_view, std::function<void()> serviceMain) {
    const char* control = std::getenv(kControlVariable);
    if (control == nullptr || control[0] != '/') return OsStatus::Failure(EINVAL, "not started as a service");
    DispatchedControlPath() = control;
    serviceMain();
    return {};
}

OsStatus RegisterServiceControlHandler(std::string_view name, std::function<void(std::uint32_t)> handler,
                                       std::unique_ptr<ServiceStatusReporter>& reporter) {
    const std::string path = DispatchedControlPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return OsStatus::FromCode(EINVAL);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // The run directory is made if missing and a leftover socket file removed, both with results
    // ignored; bind below fails if the path stays unusable.
    const std::string directory = path.substr(0, path.rfind('/'));
    ::mkdir(directory.c_str(), 0755);
    ::unlink(path.c_str());
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.Valid()) return ErrnoStatus();
    // With umask 0077 the socket file gets no group or other permission bits, so only its owner
    // and root can connect to send controls; the old mask is restored right after bind.
    const mode_t previous = ::umask(0077);
    const bool bound = ::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::listen(listener.Get(), 4) != 0) return ErrnoStatus();
    reporter =
        std::make_unique<ControlChannel>(std::string(name), std::move(listener), path, std::move(handler));
    return {};
}

}  // namespace orvanel::os
