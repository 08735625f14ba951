/*
 * Carries the TUN pipe over a Unix-domain stream socket in a run directory. The server binds under
 * a temporary name, fixes owner and mode, and renames the socket into place, refusing to start
 * while a live listener already holds the name. Accept waits on the listener and an eventfd stop
 * event, and sends a one-byte grant that OpenTunPipe waits for after checking the listener's uid.
 * Both ends then use SocketConnection: non-blocking recv/send bounded by a renewable deadline, and
 * on the server side also by the stop event.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/os/tun_pipe.h"
#include "host/os/tun_sid.h"

namespace orvanel::os {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The single byte the server sends to a newly accepted client; any other first byte makes the
// client give up.
constexpr char kGrant = 'G';

// Move-only owner of one file descriptor; -1 means empty. Move assignment closes the current
// descriptor before taking the other one.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : _fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            _fd = std::exchange(other._fd, -1);
        }
        return *this;
    }
    ~Descriptor() { Reset(); }
    int Get() const { return _fd; }
    void Reset() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }

private:
    int _fd = -1;
};

// The socket's fixed path inside the run directory, derived from kTunPipeName.
std::string SocketPath(const std::string& runDirectory) {
    return runDirectory + "/" + kTunPipeName + ".sock";
}

bool MakeAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path exactly as long as the array is
    // rejected.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int MilliUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    // duration_cast truncates, so 1 is added to keep poll from waking just before the deadline:
    // 2.4 ms left gives 2, then a 3 ms timeout. Values are capped at 1,000,000 ms.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 1'000'000));
}

// Waits until `fd` is ready for `events`; false at the deadline, on the stop event or on
// an error of the connection.
bool WaitReady(int fd, short events, int stopFd, Clock::time_point deadline) {
    for (;;) {
        const int timeout = MilliUntil(deadline);
        if (timeout == 0) return false;
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        // A negative stopFd polls only the connection.
        const int count = ::poll(fds, stopFd >= 0 ? 2 : 1, timeout);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        if (stopFd >= 0 && (fds[1].revents & POLLIN) != 0) return false;
        // Hangup and error also count as ready, so the caller's next recv or send sees the end or
        // the error itself instead of waiting out the deadline.
        return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

// SO_PEERCRED gives the pid, uid and gid of the peer socket's process. A short or failed read
// yields nothing.
std::optional<ucred> PeerCredentials(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials;
}

// Read and Write return 0 on end of stream, on error, at the deadline or when stopped; callers
// cannot tell these apart. The deadline starts when the connection is made and applies to all
// calls until RenewDeadline moves it.
class SocketConnection final : public PipeConnection {
public:
    SocketConnection(Descriptor fd, int stopFd, milliseconds limit)
        : _fd(std::move(fd)), _stopFd(stopFd), _limit(limit), _deadline(Clock::now() + limit) {}

    std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
        for (;;) {
            const ssize_t done = ::recv(_fd.Get(), buffer, count, MSG_DONTWAIT);
            if (done > 0) return static_cast<std::size_t>(done);
            if (done == 0) return 0;
            if (errno == EINTR) continue;
            if (errno != EAGAIN || !WaitReady(_fd.Get(), POLLIN, _stopFd, _deadline)) return 0;
        }
    }

    std::size_t Write(const std::uint8_t* data, std::size_t count) override {
        for (;;) {
            // MSG_NOSIGNAL turns a closed peer into an error instead of raising SIGPIPE.
            const ssize_t done = ::send(_fd.Get(), data, count, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (done > 0) return static_cast<std::size_t>(done);
            if (done == 0) return 0;
            if (errno == EINTR) continue;
            if (errno != EAGAIN || !WaitReady(_fd.Get(), POLLOUT, _stopFd, _deadline)) return 0;
        }
    }

    std::optional<std::uint32_t> PeerProcessId() override {
        const auto credentials = PeerCredentials(_fd.Get());
        // A pid of 0 or less is reported as unknown rather than passed on.
        if (!credentials || credentials->pid <= 0) return std::nullopt;
        return static_cast<std::uint32_t>(credentials->pid);
    }

    void RenewDeadline() override { _deadline = Clock::now() + _limit; }

private:
    Descriptor _fd;
    int _stopFd;
    milliseconds _limit;
    Clock::time_point _deadline;
};

class LinuxTunPipeServer final : public TunPipeServer {
public:
    LinuxTunPipeServer(Descriptor listener, std::string path, ino_t inode)
        : _listener(std::move(listener)), _path(std::move(path)), _inode(inode) {}

    ~LinuxTunPipeServer() override {
        // Only our own socket goes; a name someone else holds is left alone.
        struct stat status {};
        // Comparing the inode recorded at creation keeps the destructor from removing a socket
        // that replaced ours under the same path.
        if (::lstat(_path.c_str(), &status) == 0 && status.st_ino == _inode) ::unlink(_path.c_str());
    }

    std::unique_ptr<PipeConnection> Accept(const StopEvent& stop, milliseconds requestDeadline) override {
        const int stopFd = static_cast<int>(stop.NativeHandle());
        // Once polling or the listener fails, _failed stays set, and every later Accept returns
        // null at once.
        while (!stop.IsSet() && !_failed) {
            pollfd fds[2] = {{_listener.Get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
            // No timeout: only a client or the stop event ends the wait.
            const int count = ::poll(fds, 2, -1);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0 || (fds[0].revents & (POLLERR | POLLNVAL)) != 0) {
                _failed = true;
                break;
            }
            if ((fds[1].revents & POLLIN) != 0) break;
            Descriptor client(::accept4(_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            // A failed accept (for example, the client already left) is skipped, and the loop
            // waits again.
            if (client.Get() < 0) continue;
            auto connection = std::make_unique<SocketConnection>(std::move(client), stopFd, requestDeadline);
            // The grant tells the waiting client that this instance is now its own.
            const std::uint8_t grant = kGrant;
            // If the grant cannot be sent, the connection is destroyed here and the loop goes on
            // to the next client. The request deadline already counts from construction.
            if (connection->Write(&grant, 1) == 1) return connection;
        }
        return nullptr;
    }

    bool Failed() const override { return _failed; }

private:
    Descriptor _listener;
    std::string _path;
    ino_t _inode;
    bool _failed = false;
};

OsStatus Errno() {
    return OsStatus::FromCode(static_cast<std::uint32_t>(errno));
}

// The run directory must be ours alone to write: otherwise another account could replace the
// socket between two of our steps.
OsStatus PrepareRunDirectory(const std::string& directory) {
    // An existing directory is fine; ownership and mode are checked next.
    if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) return Errno();
    struct stat status {};
    // lstat does not follow links, so a symlink fails the directory test.
    if (::lstat(directory.c_str(), &status) != 0) return Errno();
    // The 022 mask picks out group and other write bits.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 022) != 0)
        return OsStatus::Failure(EACCES,
                                 "the run directory belongs to another account or is writable by others");
    return {};
}

}  // namespace

// A non-blocking eventfd; its counter becoming non-zero is the stop signal that poll waits on.
StopEvent::StopEvent() : _handle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopEvent::~StopEvent() {
    if (_handle >= 0) ::close(static_cast<int>(_handle));
}

void StopEvent::Set() {
    const std::uint64_t one = 1;
    // Retries only when interrupted. Code in this file never reads the counter back, so once Set,
    // the event stays set.
    while (::write(static_cast<int>(_handle), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool StopEvent::IsSet() const {
    pollfd fd{static_cast<int>(_handle), POLLIN, 0};
    // A zero timeout makes this a check that does not block.
    return ::poll(&fd, 1, 0) == 1;
}

OsStatus CreateTunPipeServer(const TunPipeServerOptions& options, std::unique_ptr<TunPipeServer>& server) {
    // An absent callback is passed on as an empty string, and no uid for it is an error.
    const auto uid = UidOfTunSid(options.allowedSid ? options.allowedSid() : std::string());
    if (!uid) return OsStatus::Failure(EINVAL, "no allowed user");
    if (auto status = PrepareRunDirectory(options.runDirectory); !status.ok()) return status;

    const std::string path = SocketPath(options.runDirectory);
    sockaddr_un address{};
    // The temporary ".new" name is the longer one, so checking it also covers the final path.
    if (!MakeAddress(path + ".new", address))
        return OsStatus::Failure(ENAMETOOLONG, "the socket path is too long");

    // A listener already there is not ours: refuse to run beside it. A socket nobody
    // listens on is what an ended service left behind.
    {
        sockaddr_un current{};
        MakeAddress(path, current);
        Descriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (probe.Get() < 0) return Errno();
        // Connect succeeding, or EAGAIN from a full backlog, means something is listening there.
        if (::connect(probe.Get(), reinterpret_cast<sockaddr*>(&current), sizeof current) == 0 ||
            errno == EAGAIN)
            return OsStatus::Failure(EADDRINUSE, "another process listens on the TUN pipe");
        // Any other failure except a missing file, such as a refused connection, marks a leftover
        // socket, which is removed.
        if (errno != ENOENT) ::unlink(path.c_str());
    }

    // Made under a temporary name, given its owner and mode, then moved into place: no other
    // account can connect to it before its permissions hold.
    ::unlink(address.sun_path);
    Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.Get() < 0) return Errno();
    if (::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return Errno();
    // The owner changes only when the allowed uid differs from ours; a gid of -1 leaves the group
    // as it is.
    if (::chmod(address.sun_path, 0600) != 0 ||
        (*uid != ::geteuid() && ::chown(address.sun_path, *uid, static_cast<gid_t>(-1)) != 0)) {
        const auto status = Errno();
        ::unlink(address.sun_path);
        return status;
    }
    // rename puts the ready, listening socket at the real name in one step.
    if (::listen(listener.Get(), 8) != 0 || ::rename(address.sun_path, path.c_str()) != 0) {
        const auto status = Errno();
        ::unlink(address.sun_path);
        return status;
    }
    struct stat status {};
    ::lstat(path.c_str(), &status);
    // The recorded inode is what the destructor later checks before unlinking.
    server = std::make_unique<LinuxTunPipeServer>(std::move(listener), path, status.st_ino);
    return {};
}

PipeOpenOutcome OpenTunPipe(const std::string& runDirectory, milliseconds instanceWait,
                            milliseconds exchangeLimit, std::unique_ptr<PipeConnection>& connection) {
    sockaddr_un address{};
    if (!MakeAddress(SocketPath(runDirectory), address)) return PipeOpenOutcome::failed;
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.Get() < 0) return PipeOpenOutcome::failed;
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // No socket, no listener or a full backlog all mean no instance to talk to, as opposed to
        // a real failure.
        if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN) return PipeOpenOutcome::noInstance;
        return PipeOpenOutcome::failed;
    }
    // The listener's account, fixed when it began to listen: root, or our own (a service that
    // runs with our rights can do nothing we could not).
    const auto credentials = PeerCredentials(fd.Get());
    // A listener owned by any uid other than root or ours is refused.
    if (!credentials || (credentials->uid != 0 && credentials->uid != ::geteuid()))
        return PipeOpenOutcome::failed;

    // instanceWait bounds only the wait for the grant; exchangeLimit applies afterwards.
    const auto grantDeadline = Clock::now() + instanceWait;
    for (;;) {
        std::uint8_t grant = 0;
        const ssize_t done = ::recv(fd.Get(), &grant, 1, MSG_DONTWAIT);
        if (done == 1 && grant == kGrant) break;
        // Any other first byte, or end of stream, means the server closed or refused this client.
        if (done == 1 || done == 0) return PipeOpenOutcome::unavailable;
        if (errno == EINTR) continue;
        if (errno != EAGAIN || !WaitReady(fd.Get(), POLLIN, -1, grantDeadline))
            return PipeOpenOutcome::unavailable;
    }
    // The client side has no stop event, so only the deadline and the peer end its waits.
    connection = std::make_unique<SocketConnection>(std::move(fd), -1, exchangeLimit);
    return PipeOpenOutcome::opened;
}

}  // namespace orvanel::os
