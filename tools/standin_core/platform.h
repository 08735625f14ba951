#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Everything of the stand-in that differs between POSIX systems and Windows: TCP sockets
// (blocking, or switched to non-blocking for a relay), the process id and standard input.
// The rest of the stand-in is the same code on both.
namespace orvanel::standin {

// Makes the system's socket library usable (Windows needs it once per process) and keeps a
// write to a closed connection from ending the process (POSIX raises SIGPIPE). False when
// the library cannot be started.
bool startNetworking();

// Switches standard input to binary: a Windows text stream ends at the first Ctrl-Z.
void setBinaryStandardInput();

unsigned long currentProcessId();

// True for a numeric IPv4 address in 127.0.0.0/8, "::1" and IPv4-mapped loopback addresses.
bool isLoopbackAddress(const std::string& address);

// A TCP socket, blocking unless switched, closed with the object. Moving hands the socket
// over. Only the thread that owns the object uses it: a call blocked in one thread is not
// woken by another thread's shutdown on Winsock, and a socket closed under another thread's
// call could have its number reused by the next socket made.
class Socket {
public:
    // What a non-blocking receive or send returns when it would have to wait.
    static constexpr long kWouldBlock = -2;

    Socket() = default;
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    explicit operator bool() const;

    // A socket listening on a numeric address; port 0 takes any free port. Nothing, with the
    // system's reason in `error`, when the address cannot be bound (a port already taken
    // included: the port is never shared with another listener).
    static Socket listenOn(const std::string& address, std::uint16_t port, std::string& error);
    // A socket bound to a numeric address and port that never listens: it holds the port, so
    // that no other socket may bind it, and a connection to it is refused. Nothing, with the
    // system's reason in `error`, when the port cannot be bound.
    static Socket bindOn(const std::string& address, std::uint16_t port, std::string& error);
    // A connection to a name or numeric address, trying each address the name resolves to in
    // turn; nothing when none accepts.
    static Socket connectTo(const std::string& host, std::uint16_t port);

    // The next connection; nothing when accepting failed.
    Socket accept();
    // The port this socket is bound to, 0 when unknown.
    std::uint16_t localPort() const;

    // Bytes received: more than 0; 0 at the end of the stream; less than 0 on an error.
    long receive(char* buffer, std::size_t size);
    // Sends every byte, waiting while the other side does not read; false on an error.
    bool sendAll(std::string_view bytes);
    // Ends what this side sends; receiving goes on.
    void shutdownSending();

    // Switches the socket to non-blocking; false on an error.
    bool setNonBlocking();
    // On a non-blocking socket: bytes received (more than 0), 0 at the end of the stream,
    // kWouldBlock, or -1 on an error.
    long receiveSome(char* buffer, std::size_t size);
    // On a non-blocking socket: bytes sent (more than 0), kWouldBlock, or -1 on an error.
    long sendSome(std::string_view bytes);
    // Waits, without a time limit, until one of the two sockets is ready for what is asked of
    // it (an error or the end of the stream counts as ready), and says which are. A socket
    // asked for nothing is not watched. False when waiting failed.
    struct Wait {
        bool read = false;
        bool write = false;
        bool readable = false;
        bool writable = false;
    };
    static bool waitForEither(Socket& first, Wait& firstWait, Socket& second, Wait& secondWait);
    // Ends sending, then reads and drops what the other side still sends until it closes or
    // `patience` passes without a byte, and closes. A socket closed with unread bytes sends
    // a reset, which can destroy an answer the other side has not yet read.
    void closeGracefully(std::chrono::milliseconds patience = std::chrono::milliseconds(1000));
    // Closes at once with a reset, as a peer that fails does.
    void closeWithReset();

private:
    explicit Socket(std::uintptr_t handle) : _handle(handle) {}
    void _close();
    static Socket _bound(const std::string& address, std::uint16_t port, bool listening, std::string& error);

    static constexpr std::uintptr_t kInvalid = ~std::uintptr_t{0};
    std::uintptr_t _handle = kInvalid;
};

}  // namespace orvanel::standin
