#include "host/entry/linux/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvanel::host {
namespace {

// A plain socket: the second start has no Qt application object and needs none.
void ForwardActivation(const std::string& serverPath) {
    sockaddr_un address{};
    if (serverPath.size() >= sizeof(address.sun_path)) return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, serverPath.c_str(), serverPath.size() + 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return;
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        const std::size_t length = std::strlen(kActivateMessage);
        [[maybe_unused]] const auto written = ::send(descriptor, kActivateMessage, length, MSG_NOSIGNAL);
    }
    ::close(descriptor);
}

}  // namespace

std::string SingleInstance::RuntimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return runtime;
    // Qt's own fallback when the session has none: a directory of this user only.
    const std::string fallback = "/tmp/runtime-" + std::to_string(::getuid());
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat info {};
    if (::lstat(fallback.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
        return {};
    }
    return fallback;
}

SingleInstance::Outcome SingleInstance::Acquire(const std::string& runtimeDirectory,
                                                std::unique_ptr<SingleInstance>& instance) {
    instance.reset();
    if (runtimeDirectory.empty()) return Outcome::failed;
    const std::string serverPath = runtimeDirectory + "/" + kSingletonName;
    const std::string lockPath = serverPath + ".lock";

    const int descriptor = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) return Outcome::failed;
    int locked;
    do {
        locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool heldElsewhere = errno == EWOULDBLOCK;
        ::close(descriptor);
        if (!heldElsewhere) return Outcome::failed;
        ForwardActivation(serverPath);
        return Outcome::forwarded;
    }
    instance.reset(new SingleInstance(descriptor, serverPath));
    return Outcome::first;
}

bool SingleInstance::Listen(std::function<void()> onActivate) {
    _onActivate = std::move(onActivate);
    const QString path = QString::fromStdString(_serverPath);
    // The lock is ours, so a socket file left there belongs to a process that is gone.
    QLocalServer::removeServer(path);
    _server = std::make_unique<QLocalServer>();
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer* server = _server.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                const QByteArray message = socket->readAll();
                if (message.startsWith(kActivateMessage) && _onActivate) _onActivate();
                socket->disconnectFromServer();
            });
        }
    });
    return _server->listen(path);
}

SingleInstance::~SingleInstance() {
    _server.reset();
    ::close(_lockDescriptor);
}

}  // namespace orvanel::host
