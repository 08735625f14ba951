/*
 * Creates a Linux TUN interface through /dev/net/tun and keeps its descriptor in _fd, which the
 * destructor closes. open first checks the name and parses the gateway as "address/prefix", then
 * uses a short-lived IPv4 datagram socket to give the interface its address and netmask and to set
 * it up and running. Failures are returned as text, with strerror's reason for failed system
 * calls.
 */
#include "tools/standin_core/tun_device.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace orvanel::standin {
namespace {

std::string systemError(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

// Into a zeroed request, so the name stays terminated. Not strncpy: optimised builds warn
// that it may cut a name of the field's full length, and warnings fail the build.
void copyName(char (&field)[IFNAMSIZ], const char* name) {
    // Copies at most IFNAMSIZ - 1 bytes, so with IFNAMSIZ 16 a longer name keeps its first 15
    // characters and the zeroed last byte ends it.
    std::memcpy(field, name, ::strnlen(name, IFNAMSIZ - 1));
}

bool setAddress(int socketFd, const char* name, unsigned long request, in_addr_t address) {
    ifreq request_{};
    copyName(request_.ifr_name, name);
    sockaddr_in value{};
    value.sin_family = AF_INET;
    value.sin_addr.s_addr = address;
    // ifr_addr is a generic sockaddr, so the IPv4 address is laid into it byte for byte.
    std::memcpy(&request_.ifr_addr, &value, sizeof value);
    return ::ioctl(socketFd, request, &request_) == 0;
}

}  // namespace

TunDevice::~TunDevice() {
    if (_fd >= 0) ::close(_fd);
}

bool TunDevice::open(const std::string& name, const std::string& gateway, std::string& error) {
    const auto slash = gateway.find('/');
    const std::string addressText = gateway.substr(0, slash);
    // Without a slash the prefix text is empty and from_chars fails, so a prefix is required.
    const std::string prefixText = slash == std::string::npos ? std::string() : gateway.substr(slash + 1);
    int prefix = -1;
    const auto [end, parsed] = std::from_chars(prefixText.data(), prefixText.data() + prefixText.size(), prefix);
    in_addr address{};
    // The name must fit with its terminator, the whole prefix text must be a number from 1 to 32
    // ("24x" and "0" are refused), and the address must be dotted IPv4.
    if (name.empty() || name.size() >= IFNAMSIZ || parsed != std::errc{} ||
        end != prefixText.data() + prefixText.size() || prefix < 1 || prefix > 32 ||
        ::inet_pton(AF_INET, addressText.c_str(), &address) != 1) {
        error = "the TUN inbound needs a device name and an IPv4 gateway";
        return false;
    }

    _fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (_fd < 0) {
        error = systemError("cannot open /dev/net/tun");
        return false;
    }
    ifreq request{};
    // IFF_NO_PI makes the device pass bare IP packets, with no packet-information header in front.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    copyName(request.ifr_name, name.c_str());
    // If this fails, _fd stays open until the destructor closes it.
    if (::ioctl(_fd, TUNSETIFF, &request) != 0) {
        error = systemError("cannot create the TUN device");
        return false;
    }

    const int socketFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // For prefix 24: 1 << 8 is 256, minus 1 is 255, and its complement is 0xFFFFFF00, put into
    // network order as 255.255.255.0.
    const in_addr_t mask = htonl(prefix == 32 ? 0xFFFFFFFFU : ~((1U << (32 - prefix)) - 1U));
    // Uses the name TUNSETIFF wrote back into the request, which is the interface the kernel made.
    bool ok = socketFd >= 0 && setAddress(socketFd, request.ifr_name, SIOCSIFADDR, address.s_addr) &&
              setAddress(socketFd, request.ifr_name, SIOCSIFNETMASK, mask);
    if (ok) {
        ifreq flags{};
        copyName(flags.ifr_name, request.ifr_name);
        // Reads the current flags first so that setting UP and RUNNING keeps the others.
        ok = ::ioctl(socketFd, SIOCGIFFLAGS, &flags) == 0;
        flags.ifr_flags |= IFF_UP | IFF_RUNNING;
        ok = ok && ::ioctl(socketFd, SIOCSIFFLAGS, &flags) == 0;
    }
    // errno still holds the failed call's reason, since close runs only after the message is
    // built.
    if (!ok) error = systemError("cannot address or raise the TUN device");
    if (socketFd >= 0) ::close(socketFd);
    return ok;
}

}  // namespace orvanel::standin
