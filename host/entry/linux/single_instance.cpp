#include "host/entry/linux/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include "host/os/linux/file_descriptor.h"
#include "host/os/local_app_data.h"

namespace orvanel::host {
namespace {

constexpr int kListenBacklog = 16;
// Connections taken per wake of the listener, so that a flood cannot hold the UI thread.
constexpr int kAcceptsPerWake = 64;
// Tries at opening and locking a lock file that stays in place.
constexpr int kLockAttempts = 4;

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

bool FitsSocketAddress(const std::string& path) {
    return path.size() < sizeof(sockaddr_un{}.sun_path);
}

sockaddr_un SocketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Empty when `path` is a real folder of this account that no other account may enter;
// otherwise what is wrong with it. With `tighten`, a folder of this account that others
// may enter is made private instead.
std::string PrivateFolderProblem(const std::string& path, bool tighten) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "cannot be examined (" + ErrorText(errno) + ")";
    if (S_ISLNK(info.st_mode)) return "is a symbolic link";
    if (!S_ISDIR(info.st_mode)) return "is not a folder";
    if (info.st_uid != ::geteuid()) return "belongs to another account";
    if ((info.st_mode & 077) != 0 && !(tighten && ::chmod(path.c_str(), 0700) == 0))
        return "is open to other accounts";
    return {};
}

std::string GuardProblem(const std::string& what) {
    return "Orvanel cannot start: " + what +
           " Its single-instance guard needs a folder that only this account controls.";
}

using GuardClock = std::chrono::steady_clock;

int MillisecondsLeft(GuardClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - GuardClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

// True once `events` are ready on `descriptor`; false when the deadline passed first.
bool WaitFor(int descriptor, short events, GuardClock::time_point deadline) {
    for (;;) {
        pollfd entry{descriptor, events, 0};
        const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// One try at handing "activate" to the server at `serverPath`. Nothing here blocks past the
// deadline: a first instance that is still starting, hangs, or lets its backlog fill up
// costs a later start that time at most.
bool DeliverActivation(const std::string& serverPath, GuardClock::time_point deadline) {
    const os::linux_backend::Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.Valid()) return false;
    const sockaddr_un address = SocketAddress(serverPath);
    if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // A local socket answers at once (refused, absent, or EAGAIN for a full backlog); a
        // pending connect is waited for all the same.
        if (errno != EINPROGRESS || !WaitFor(socket.Get(), POLLOUT, deadline)) return false;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return false;
    }
    // Only this account's own process may be asked: a socket another account made while the
    // folder was open to it is replaced once the lock's holder listens.
    ucred peer{};
    socklen_t peerLength = sizeof peer;
    if (::getsockopt(socket.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 ||
        peer.uid != ::geteuid())
        return false;
    const std::size_t length = std::strlen(kActivateMessage);
    if (::send(socket.Get(), kActivateMessage, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length))
        return false;
    // The receipt: the server closes the connection once it has read the whole word. A local
    // socket closed with bytes still unread resets its peer instead, so the end of the stream
    // (not an error) means the request was read; a server that drops the connection unread
    // (its cap reached, or its silence timer) is tried again.
    if (!WaitFor(socket.Get(), POLLIN, deadline)) return false;
    char byte = 0;
    ssize_t received;
    do {
        received = ::recv(socket.Get(), &byte, 1, 0);
    } while (received < 0 && errno == EINTR);
    return received == 0;
}

// A plain socket: the second start has no Qt application object and needs none.
bool ForwardActivation(const std::string& serverPath, const SingleInstanceTimings& timings) {
    const auto deadline = GuardClock::now() + timings.forwardDeadline;
    for (;;) {
        if (DeliverActivation(serverPath, deadline)) return true;
        const int left = MillisecondsLeft(deadline);
        if (left == 0) return false;
        ::poll(nullptr, 0, std::min(left, static_cast<int>(timings.forwardRetryPause.count())));
    }
}

// A lock file only this account can have opened: a regular file of this account, with one
// name and no access for others. Another account may have made the file, or a link to one,
// while the folder was open to it, and could hold it for as long as it likes.
bool IsOwnLock(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1 &&
           (info.st_mode & 077) == 0;
}

// True while `path` still names the file `opened` describes.
bool StillNamed(const std::string& path, const struct stat& opened) {
    struct stat current {};
    return ::lstat(path.c_str(), &current) == 0 && current.st_dev == opened.st_dev &&
           current.st_ino == opened.st_ino;
}

// One accepted connection: its descriptor is closed with the object, so that the owner's
// destruction closes whatever is still open.
class GuardConnection final : public QObject {
public:
    GuardConnection(int descriptor, QObject* parent) : QObject(parent), descriptor(descriptor) {}
    ~GuardConnection() override {
        if (descriptor >= 0) ::close(descriptor);
    }
    int descriptor;
    std::string received;
    QSocketNotifier* notifier = nullptr;
};

}  // namespace

std::string SingleInstance::RuntimeDirectory(std::string& problem) {
    problem.clear();
    // The session's own runtime folder, unless it is not this account's (a shell that
    // changed user keeps the variable of the user it came from).
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && PrivateFolderProblem(runtime, false).empty())
        return runtime;

    const auto appData = os::LocalAppDataPath();
    if (!appData || appData->empty() || appData->front() != '/') {
        problem =
            GuardProblem("there is no runtime folder (XDG_RUNTIME_DIR) and no home folder to make one in.");
        return {};
    }
    const std::filesystem::path folder = std::filesystem::path(*appData) / "Orvanel" / "Runtime";
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = GuardProblem(folder.string() + " could not be made (" + ErrorText(errno) + ").");
        return {};
    }
    if (const auto wrong = PrivateFolderProblem(folder, true); !wrong.empty()) {
        problem = GuardProblem(folder.string() + " " + wrong + ".");
        return {};
    }
    return folder.string();
}

SingleInstance::Outcome SingleInstance::Acquire(const std::string& runtimeDirectory,
                                                std::unique_ptr<SingleInstance>& instance,
                                                std::string& problem, SingleInstanceTimings timings) {
    instance.reset();
    problem.clear();
    if (runtimeDirectory.empty()) {
        problem = GuardProblem("there is no runtime folder.");
        return Outcome::failed;
    }
    const std::string serverPath = runtimeDirectory + "/" + kSingletonName;
    const std::string lockPath = serverPath + ".lock";
    if (!FitsSocketAddress(serverPath)) {
        problem = GuardProblem("the path " + serverPath + " is too long for a local socket.");
        return Outcome::failed;
    }

    // Another start of this account may remove a foreign file and make its own at the same
    // moment; each try ends with the path still naming the file it locked, or starts again.
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        const int descriptor = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor < 0) {
            problem =
                GuardProblem("the lock " + lockPath + " could not be opened (" + ErrorText(errno) + ").");
            return Outcome::failed;
        }
        struct stat opened {};
        if (::fstat(descriptor, &opened) != 0) {
            const int error = errno;
            ::close(descriptor);
            problem =
                GuardProblem("the lock " + lockPath + " could not be examined (" + ErrorText(error) + ").");
            return Outcome::failed;
        }
        if (!IsOwnLock(opened)) {
            // The folder is private by now: whatever is made at the path next is this account's.
            ::close(descriptor);
            if (::unlink(lockPath.c_str()) != 0 && errno != ENOENT) {
                problem = GuardProblem("the lock " + lockPath +
                                       " is not this account's own file and could not be removed (" +
                                       ErrorText(errno) + ").");
                return Outcome::failed;
            }
            continue;
        }
        int locked;
        do {
            locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        const int error = errno;
        if (!StillNamed(lockPath, opened)) {
            ::close(descriptor);
            continue;
        }
        if (locked == 0) {
            instance.reset(new SingleInstance(descriptor, serverPath));
            return Outcome::first;
        }
        ::close(descriptor);
        if (error != EWOULDBLOCK) {
            problem =
                GuardProblem("the lock " + lockPath + " could not be taken (" + ErrorText(error) + ").");
            return Outcome::failed;
        }
        if (ForwardActivation(serverPath, timings)) return Outcome::forwarded;
        problem =
            "Orvanel is already running for this account, but it did not answer the request to show its "
            "window. "
            "If no Orvanel window appears, end that Orvanel process and start Orvanel again.";
        return Outcome::failed;
    }
    problem = GuardProblem("the lock " + lockPath + " kept being replaced while it was taken.");
    return Outcome::failed;
}

bool SingleInstance::Listen(std::function<void()> onActivate, SingleInstanceTimings timings) {
    _onActivate = std::move(onActivate);
    _timings = timings;
    _owner = std::make_unique<QObject>();
    _relisten = new QTimer(_owner.get());
    _relisten->setSingleShot(true);
    _relisten->setInterval(_timings.relistenPause);
    QObject::connect(_relisten, &QTimer::timeout, _owner.get(), [this] {
        if (!_listen()) _relisten->start();
    });
    if (_listen()) return true;
    _relisten->start();
    return false;
}

bool SingleInstance::_listen() {
    // The lock is ours, so a socket file left there belongs to a process that is gone, to
    // this one's server before it failed, or to another account that made it while the folder
    // was open (its listener is no holder of this account's lock).
    ::unlink(_serverPath.c_str());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return false;
    const sockaddr_un address = SocketAddress(_serverPath);
    // Nobody can connect before listen(), so the mode is set before anyone could.
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(_serverPath.c_str(), 0600) != 0 || ::listen(descriptor, kListenBacklog) != 0) {
        ::close(descriptor);
        return false;
    }
    _listener = descriptor;
    _notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, _owner.get());
    QObject::connect(_notifier, &QSocketNotifier::activated, _owner.get(), [this] { _acceptPending(); });
    return true;
}

void SingleInstance::_closeListener() {
    if (_notifier != nullptr) {
        _notifier->setEnabled(false);
        _notifier->deleteLater();
        _notifier = nullptr;
    }
    if (_listener >= 0) ::close(_listener);
    _listener = -1;
}

void SingleInstance::_acceptPending() {
    for (int accepted = 0; accepted < kAcceptsPerWake && _listener >= 0; ++accepted) {
        const int peer = ::accept4(_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (peer >= 0) {
            if (_openConnections < kMaxGuardConnections) {
                _serve(peer);
            } else {
                ::close(peer);
            }
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        // Out of descriptors, or the socket broke: a server left like this would never
        // accept again, so it is made anew once the pause has passed.
        _closeListener();
        _relisten->start();
        return;
    }
}

void SingleInstance::_serve(int descriptor) {
    ++_openConnections;
    auto* connection = new GuardConnection(descriptor, _owner.get());
    connection->notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, connection);
    const auto finish = [this, connection] {
        if (connection->descriptor < 0) return;
        connection->notifier->setEnabled(false);
        ::close(connection->descriptor);
        connection->descriptor = -1;
        --_openConnections;
        connection->deleteLater();
    };
    QObject::connect(
        connection->notifier, &QSocketNotifier::activated, connection, [this, connection, finish] {
            const std::string_view expected = kActivateMessage;
            char buffer[sizeof kActivateMessage];
            const ssize_t count =
                ::recv(connection->descriptor, buffer, expected.size() - connection->received.size(), 0);
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
            if (count <= 0) {
                finish();
                return;
            }
            connection->received.append(buffer, static_cast<std::size_t>(count));
            if (!expected.starts_with(connection->received)) {
                finish();
            } else if (connection->received.size() == expected.size()) {
                finish();
                if (_onActivate) _onActivate();
            }
        });
    QTimer::singleShot(_timings.silentPeer, connection, finish);
}

SingleInstance::~SingleInstance() {
    _closeListener();
    if (_owner) ::unlink(_serverPath.c_str());
    _owner.reset();
    ::close(_lockDescriptor);
}

}  // namespace orvanel::host
