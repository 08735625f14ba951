/*
 * Wraps TCP sockets, the process id and standard input behind one interface, with each system's
 * calls chosen at compile time by _WIN32. A Socket keeps its native handle widened to
 * std::uintptr_t, with all bits set meaning no socket. The helpers in the anonymous namespace turn
 * that value back into a native socket and supply each platform's error text, interrupted-call
 * check and would-block check. Sockets come from listenOn, bindOn, connectTo or accept. They are
 * then used blocking through receive and sendAll, or, after setNonBlocking, through receiveSome,
 * sendSome and waitForEither. They end with closeGracefully, closeWithReset or the destructor. On
 * Windows, startNetworking has to run before any socket call, as Winsock requires.
 */
#include "tools/standin_core/platform.h"

#include <cstring>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it must not precede.
#include <windows.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace orvanel::standin {
namespace {

#ifdef _WIN32
using NativeSocket = SOCKET;
using Length = int;
constexpr int kShutdownSending = SD_SEND;
constexpr int kSendFlags = 0;

// Asks the system for the text of the last Winsock error and strips trailing line breaks and full
// stops. When the system has no text, FormatMessageA returns 0 and the error code number is used
// instead.
std::string lastSocketError() {
    const int code = ::WSAGetLastError();
    char text[256] = {};
    const auto length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                         static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "socket error " + std::to_string(code) : message;
}

void closeNative(NativeSocket socket) {
    ::closesocket(socket);
}

// Always false here, so the retry loops below never repeat on Windows.
bool interrupted() {
    return false;
}

bool wouldBlock() {
    return ::WSAGetLastError() == WSAEWOULDBLOCK;
}

bool makeNonBlocking(NativeSocket socket) {
    u_long on = 1;
    return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

// Winsock takes SO_RCVTIMEO as a DWORD count of milliseconds; a blocked receive fails once that
// time passes without data.
void setReceiveTimeout(NativeSocket socket, std::chrono::milliseconds timeout) {
    const DWORD value = static_cast<DWORD>(timeout.count());
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
}

// A listener of its own on the port: SO_REUSEADDR would let another socket bind it too.
void reserveAddress(NativeSocket socket) {
    const BOOL on = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
}

// The port for this socket alone, listening or not.
void holdAddressAlone(NativeSocket socket) {
    // SO_EXCLUSIVEADDRUSE already keeps every other socket off the port, whether this one listens
    // or not.
    reserveAddress(socket);
}
#else
using NativeSocket = int;
using Length = socklen_t;
constexpr int kShutdownSending = SHUT_WR;
// MSG_NOSIGNAL keeps a send to a closed connection from raising SIGPIPE on that call;
// startNetworking also ignores the signal for the whole process.
constexpr int kSendFlags = MSG_NOSIGNAL;

std::string lastSocketError() {
    return std::strerror(errno);
}

void closeNative(NativeSocket socket) {
    ::close(socket);
}

// A signal arriving during a blocking call makes it fail with EINTR; the loops below then retry
// the call.
bool interrupted() {
    return errno == EINTR;
}

bool wouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

bool makeNonBlocking(NativeSocket socket) {
    // Keeps the other file status flags and adds O_NONBLOCK; false if either fcntl call fails.
    const int flags = ::fcntl(socket, F_GETFL);
    return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

void setReceiveTimeout(NativeSocket socket, std::chrono::milliseconds timeout) {
    timeval value{};
    // Splits milliseconds into a timeval: 1500 ms gives 1 s and 500000 µs.
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

// A port whose last connection is in TIME_WAIT can be listened on again at once, as a
// restarted core does; a port with a listener still cannot.
void reserveAddress(NativeSocket socket) {
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

// The port for this socket alone, listening or not: without SO_REUSEADDR no other socket may
// bind it, while with it another socket that sets it too could bind, and listen on, a port
// this one holds without listening.
void holdAddressAlone(NativeSocket) {}
#endif

// Narrows the stored handle back to the native type for system calls.
NativeSocket native(std::uintptr_t handle) {
    return static_cast<NativeSocket>(handle);
}

// A failed socket() or accept() result maps to the same all-bits-set value Socket uses for none,
// so the Socket built from it tests false.
std::uintptr_t handleOf(NativeSocket socket) {
#ifdef _WIN32
    if (socket == INVALID_SOCKET) return ~std::uintptr_t{0};
#else
    if (socket < 0) return ~std::uintptr_t{0};
#endif
    return static_cast<std::uintptr_t>(socket);
}

// Owns a getaddrinfo result and frees it when the scope ends, on every return path.
struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList() {
        if (first) ::freeaddrinfo(first);
    }
};

// Resolves for TCP over IPv4 or IPv6, passing the port as decimal text. Returns getaddrinfo's
// status, 0 on success, and leaves the list in `list`.
int resolve(const std::string& host, std::uint16_t port, int flags, AddressList& list) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    return ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list.first);
}

}  // namespace

bool startNetworking() {
#ifdef _WIN32
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
#else
    std::signal(SIGPIPE, SIG_IGN);
    return true;
#endif
}

void setBinaryStandardInput() {
#ifdef _WIN32
    ::_setmode(::_fileno(stdin), _O_BINARY);
#endif
}

unsigned long currentProcessId() {
#ifdef _WIN32
    return ::GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

bool isLoopbackAddress(const std::string& address) {
    unsigned char bytes[16] = {};
    if (::inet_pton(AF_INET, address.c_str(), bytes) == 1) return bytes[0] == 127;
    if (::inet_pton(AF_INET6, address.c_str(), bytes) != 1) return false;
    static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(bytes, kLoopback, 16) == 0 ||
           (std::memcmp(bytes, kMappedPrefix, 12) == 0 && bytes[12] == 127);
}

Socket::~Socket() {
    _close();
}

// The moved-from object is left holding none, so its destructor closes nothing.
Socket::Socket(Socket&& other) noexcept : _handle(std::exchange(other._handle, kInvalid)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    // Self-assignment is skipped, because closing first would otherwise close the very socket
    // being kept.
    if (this != &other) {
        _close();
        _handle = std::exchange(other._handle, kInvalid);
    }
    return *this;
}

Socket::operator bool() const {
    return _handle != kInvalid;
}

void Socket::_close() {
    // The handle is reset before the close, so a second call does nothing.
    if (_handle != kInvalid) closeNative(native(std::exchange(_handle, kInvalid)));
}

Socket Socket::listenOn(const std::string& address, std::uint16_t port, std::string& error) {
    return _bound(address, port, true, error);
}

Socket Socket::bindOn(const std::string& address, std::uint16_t port, std::string& error) {
    return _bound(address, port, false, error);
}

// With AI_NUMERICHOST no name lookup happens, and every resolve failure is reported as a
// non-numeric address. Only the first resolved entry is used. The address option is set before
// bind, where it takes effect. On a failed bind or listen the local socket closes as it leaves
// scope.
Socket Socket::_bound(const std::string& address, std::uint16_t port, bool listening, std::string& error) {
    AddressList addresses;
    if (const int status = resolve(address, port, AI_NUMERICHOST | AI_PASSIVE, addresses);
        status != 0 || !addresses.first) {
        error = "not a numeric address: " + address;
        return {};
    }
    const auto* entry = addresses.first;
    Socket socket(handleOf(::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol)));
    if (!socket) {
        error = lastSocketError();
        return {};
    }
    if (listening) {
        reserveAddress(native(socket._handle));
    } else {
        holdAddressAlone(native(socket._handle));
    }
    if (::bind(native(socket._handle), entry->ai_addr, static_cast<Length>(entry->ai_addrlen)) != 0 ||
        (listening && ::listen(native(socket._handle), SOMAXCONN) != 0)) {
        error = lastSocketError();
        return {};
    }
    return socket;
}

Socket Socket::connectTo(const std::string& host, std::uint16_t port) {
    AddressList addresses;
    if (resolve(host, port, 0, addresses) != 0) return {};
    // Tries each resolved address in order. A socket whose connect fails closes at the end of its
    // iteration, before the next address is tried.
    for (const auto* entry = addresses.first; entry; entry = entry->ai_next) {
        Socket socket(handleOf(::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol)));
        if (socket &&
            ::connect(native(socket._handle), entry->ai_addr, static_cast<Length>(entry->ai_addrlen)) == 0)
            return socket;
    }
    return {};
}

// Retries only when a signal interrupted the call; any other failure returns the empty socket.
Socket Socket::accept() {
    for (;;) {
        Socket accepted(handleOf(::accept(native(_handle), nullptr, nullptr)));
        if (accepted || !interrupted()) return accepted;
    }
}

// Reads the bound address back, which gives the port the system picked when 0 was asked. Gives 0
// on a failed call or for another address family.
std::uint16_t Socket::localPort() const {
    sockaddr_storage address{};
    Length length = sizeof address;
    if (::getsockname(native(_handle), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

// Blocks until data, the end of the stream or an error arrives, or until the receive timeout set
// by closeGracefully passes. A call interrupted by a signal is retried.
long Socket::receive(char* buffer, std::size_t size) {
    for (;;) {
        const auto count = ::recv(native(_handle), buffer, static_cast<int>(size), 0);
        if (count >= 0 || !interrupted()) return static_cast<long>(count);
    }
}

// send may take only part of the bytes, so the rest are sent again from where it stopped. A result
// of 0 counts as failure, so the loop cannot spin without progress.
bool Socket::sendAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto count = ::send(native(_handle), bytes.data(), static_cast<int>(bytes.size()), kSendFlags);
        if (count < 0 && interrupted()) continue;
        if (count <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

void Socket::shutdownSending() {
    ::shutdown(native(_handle), kShutdownSending);
}

bool Socket::setNonBlocking() {
    return makeNonBlocking(native(_handle));
}

// Unlike receive, a would-block failure is reported apart: kWouldBlock (-2), against -1 for any
// other error.
long Socket::receiveSome(char* buffer, std::size_t size) {
    for (;;) {
        const auto count = ::recv(native(_handle), buffer, static_cast<int>(size), 0);
        if (count >= 0) return static_cast<long>(count);
        if (interrupted()) continue;
        return wouldBlock() ? kWouldBlock : -1;
    }
}

// A send that returns 0 is reported as -1, the same as an error.
long Socket::sendSome(std::string_view bytes) {
    for (;;) {
        const auto count = ::send(native(_handle), bytes.data(), static_cast<int>(bytes.size()), kSendFlags);
        if (count > 0) return static_cast<long>(count);
        if (count < 0 && interrupted()) continue;
        return count < 0 && wouldBlock() ? kWouldBlock : -1;
    }
}

// Builds the system's wait set from each Wait's read and write wishes and blocks with no time
// limit. It then sets readable and writable only for what was asked.
bool Socket::waitForEither(Socket& first, Wait& firstWait, Socket& second, Wait& secondWait) {
    Socket* sockets[] = {&first, &second};
    Wait* waits[] = {&firstWait, &secondWait};
#ifdef _WIN32
    // Winsock's sets hold socket handles, not numbers below a limit.
    fd_set readSet;
    fd_set writeSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    for (int i = 0; i < 2; ++i) {
        if (waits[i]->read) FD_SET(native(sockets[i]->_handle), &readSet);
        if (waits[i]->write) FD_SET(native(sockets[i]->_handle), &writeSet);
    }
    // Winsock ignores the first argument. With a null timeout the call waits until something is
    // ready, and a failure gives false.
    if (::select(0, &readSet, &writeSet, nullptr, nullptr) <= 0) return false;
    for (int i = 0; i < 2; ++i) {
        waits[i]->readable = waits[i]->read && FD_ISSET(native(sockets[i]->_handle), &readSet);
        waits[i]->writable = waits[i]->write && FD_ISSET(native(sockets[i]->_handle), &writeSet);
    }
    return true;
#else
    pollfd entries[2];
    for (int i = 0; i < 2; ++i) {
        const bool watched = waits[i]->read || waits[i]->write;
        // poll skips entries whose fd is negative, which keeps a socket asked for nothing out of
        // the wait.
        entries[i].fd = watched ? native(sockets[i]->_handle) : -1;
        entries[i].events =
            static_cast<short>((waits[i]->read ? POLLIN : 0) | (waits[i]->write ? POLLOUT : 0));
        entries[i].revents = 0;
    }
    int ready;
    // A signal that interrupts poll restarts the wait.
    do {
        ready = ::poll(entries, 2, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    for (int i = 0; i < 2; ++i) {
        // An error or a hang-up is reported whatever was asked: the next call meets it.
        const bool broken = (entries[i].revents & (POLLERR | POLLHUP)) != 0;
        waits[i]->readable = waits[i]->read && (broken || (entries[i].revents & POLLIN) != 0);
        waits[i]->writable = waits[i]->write && (broken || (entries[i].revents & POLLOUT) != 0);
    }
    return true;
#endif
}

void Socket::closeWithReset() {
    if (_handle == kInvalid) return;
    // SO_LINGER switched on with a zero time makes the close send a reset and drop unsent data,
    // instead of the normal end of the stream.
    linger value{};
    value.l_onoff = 1;
    value.l_linger = 0;
    ::setsockopt(native(_handle), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&value), sizeof value);
    _close();
}

void Socket::closeGracefully(std::chrono::milliseconds patience) {
    if (_handle == kInvalid) return;
    // Sending ends first so the peer sees the end of the stream. The receive timeout then bounds
    // each wait while the loop drains until the peer closes, an error or timeout occurs, or the
    // limit is reached.
    shutdownSending();
    setReceiveTimeout(native(_handle), patience);
    // A side that keeps sending is not waited for beyond this much.
    constexpr long kMostDropped = 1024 * 1024;
    char sink[4096];
    long dropped = 0;
    for (long count = 0; dropped < kMostDropped && (count = receive(sink, sizeof sink)) > 0;)
        dropped += count;
    _close();
}

}  // namespace orvanel::standin
