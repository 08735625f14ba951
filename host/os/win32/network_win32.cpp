#include <winsock2.h>
// After winsock2.h, which must come before windows.h.
#include <windows.h>
#include <wininet.h>

#include "host/os/network.h"

namespace orvanel::os {
namespace {

// Winsock 2.2 for the lifetime of one operation.
class WinsockSession {
public:
    WinsockSession() {
        WSADATA data{};
        // A failed start leaves `_started` false, so the destructor makes no WSACleanup call
        // without a matching successful startup.
        _started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockSession() {
        if (_started) ::WSACleanup();
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;

    bool started() const { return _started; }

private:
    bool _started = false;
};

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

bool IsLoopbackPortBindable(std::uint16_t port) {
    WinsockSession winsock;
    if (!winsock.started()) return false;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    const auto address = Loopback(port);
    // The socket closes right after the attempt, so a successful bind only means the port was free
    // at that moment.
    const bool bound = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::closesocket(s);
    return bound;
}

bool ConnectLoopback(std::uint16_t port) {
    WinsockSession winsock;
    if (!winsock.started()) return false;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    const auto address = Loopback(port);
    // The socket is blocking, so connect returns only once the attempt has succeeded or failed.
    const bool connected = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::closesocket(s);
    return connected;
}

bool IsNetworkConnected() {
    DWORD flags = 0;
    // `flags` receives the connection kind and is not used; only the return value counts.
    return ::InternetGetConnectedState(&flags, 0) != FALSE;
}

}  // namespace orvanel::os
