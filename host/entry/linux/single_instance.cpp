#include "host/entry/linux/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "host/os/local_app_data.h"

namespace orvanel::host {
namespace {

constexpr int kListenBacklog = 16;
// Connections taken per wake of the listener, so that a flood cannot hold the UI thread.
constexpr int kAcceptsPerWake = 64;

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

// A plain socket: the second start has no Qt application object and needs none.
void ForwardActivation(const std::string& serverPath) {
    const sockaddr_un address = SocketAddress(serverPath);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return;
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        const std::size_t length = std::strlen(kActivateMessage);
        [[maybe_unused]] const auto written = ::send(descriptor, kActivateMessage, length, MSG_NOSIGNAL);
    }
    ::close(descriptor);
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
    if (runtime != nullptr && runtime[0] == '/' && PrivateFolderProblem(runtime, false).empty()) return runtime;

    const auto appData = os::LocalAppDataPath();
    if (!appData || appData->empty() || appData->front() != '/') {
        problem = GuardProblem("there is no runtime folder (XDG_RUNTIME_DIR) and no home folder to make one in.");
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
                                                std::unique_ptr<SingleInstance>& instance, std::string& problem) {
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

    const int descriptor = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        problem = GuardProblem("the lock " + lockPath + " could not be opened (" + ErrorText(errno) + ").");
        return Outcome::failed;
    }
    int locked;
    do {
        locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error != EWOULDBLOCK) {
            problem = GuardProblem("the lock " + lockPath + " could not be taken (" + ErrorText(error) + ").");
            return Outcome::failed;
        }
        ForwardActivation(serverPath);
        return Outcome::forwarded;
    }
    instance.reset(new SingleInstance(descriptor, serverPath));
    return Outcome::first;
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
    // The lock is ours, so a socket file left there belongs to a process that is gone, or
    // to this one's server before it failed.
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
    QObject::connect(connection->notifier, &QSocketNotifier::activated, connection, [this, connection, finish] {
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
