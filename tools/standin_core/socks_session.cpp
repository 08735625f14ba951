/*
 * Runs the SOCKS5 handshake for one client with blocking reads. First comes method negotiation,
 * which accepts no authentication only; then one request whose CONNECT target is connected to and
 * relayed. Received buffers what the client sent, so bytes that arrive past a message's end, such
 * as early payload after the request, are kept and handed to the relay for the upstream. A refusal
 * sends a SOCKS answer where one is defined and closes gracefully. A stream that ends early
 * returns at once.
 */
#include "tools/standin_core/socks_session.h"

#include <cstdio>
#include <string>
#include <thread>

#include "tools/standin_core/relay.h"

namespace orvanel::standin {
namespace {

constexpr char kVersion = 0x05;
constexpr char kNoAuthentication = 0x00;
constexpr char kNoAcceptableMethod = static_cast<char>(0xFF);
constexpr char kConnect = 0x01;
constexpr char kSucceeded = 0x00;
constexpr char kConnectionRefused = 0x05;
constexpr char kCommandNotSupported = 0x07;
constexpr char kAddressTypeNotSupported = 0x08;

// What the client has sent and the stand-in has not yet used.
class Received {
public:
    explicit Received(Socket& socket) : _socket(socket) {}

    // Receives until at least `count` bytes are held; false when the stream ends first.
    bool hold(std::size_t count) {
        char chunk[4096];
        // May receive more than asked; the surplus stays in _bytes for the next take.
        while (_bytes.size() < count) {
            const long received = _socket.receive(chunk, sizeof chunk);
            if (received <= 0) return false;
            _bytes.append(chunk, static_cast<std::size_t>(received));
        }
        return true;
    }
    // The index must be below the count last passed to a successful hold.
    unsigned char at(std::size_t index) const { return static_cast<unsigned char>(_bytes[index]); }
    std::string take(std::size_t count) {
        auto taken = _bytes.substr(0, count);
        _bytes.erase(0, count);
        return taken;
    }
    std::string takeAll() { return take(_bytes.size()); }

private:
    Socket& _socket;
    std::string _bytes;
};

void reply(Socket& client, char status) {
    // The bound address is not meaningful to the clients of a loopback proxy: 0.0.0.0:0.
    const char answer[] = {kVersion, status, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    client.sendAll({answer, sizeof answer});
}

std::string addressText(unsigned char type, const std::string& bytes) {
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
    std::string text;
    if (type == 0x01) {
        for (std::size_t i = 0; i < 4; ++i) text += (i ? "." : "") + std::to_string(byte(i));
    } else if (type == 0x04) {
        char group[8];
        for (std::size_t i = 0; i < 16; i += 2) {
            std::snprintf(group, sizeof group, "%s%x", i ? ":" : "", byte(i) << 8 | byte(i + 1));
            text += group;
        }
    } else {
        text = bytes;
    }
    return text;
}

}  // namespace

void serveSocksClient(Socket client, const ForwardingOptions& options) {
    Received received(client);
    // Greeting: a version byte, a method count, then that many method bytes.
    if (!received.hold(2) || received.at(0) != kVersion) return client.closeGracefully();
    const std::size_t methodCount = received.at(1);
    if (!received.hold(2 + methodCount)) return;
    const auto methods = received.take(2 + methodCount).substr(2);
    if (methods.find(kNoAuthentication) == std::string::npos) {
        client.sendAll(std::string{kVersion, kNoAcceptableMethod});
        return client.closeGracefully();
    }
    if (!client.sendAll(std::string{kVersion, kNoAuthentication})) return;

    // Request: version, command, a reserved byte, address type, then the address. Five bytes are
    // enough to reach a domain's length byte.
    if (!received.hold(5) || received.at(0) != kVersion) return client.closeGracefully();
    const auto command = static_cast<char>(received.at(1));
    const auto addressType = received.at(3);
    std::size_t addressLength = 0;
    std::size_t addressStart = 4;
    if (addressType == 0x01) {
        addressLength = 4;
    } else if (addressType == 0x04) {
        addressLength = 16;
    } else if (addressType == 0x03) {
        addressLength = received.at(4);
        addressStart = 5;
    } else {
        reply(client, kAddressTypeNotSupported);
        return client.closeGracefully();
    }
    // The whole request, address plus two port bytes, is held before the command is checked. A
    // domain of 11 bytes, for example, needs 5 + 11 + 2 = 18 bytes.
    if (!received.hold(addressStart + addressLength + 2)) return;
    if (command != kConnect) {
        reply(client, kCommandNotSupported);
        return client.closeGracefully();
    }
    const auto request = received.take(addressStart + addressLength + 2);
    const auto host = addressText(addressType, request.substr(addressStart, addressLength));
    const auto portAt = addressStart + addressLength;
    // The port is big-endian: bytes 0x01 and 0xBB give 443.
    const auto port = static_cast<std::uint16_t>(static_cast<unsigned char>(request[portAt]) << 8 |
                                                 static_cast<unsigned char>(request[portAt + 1]));

    // The configured delay runs before the connect attempt.
    std::this_thread::sleep_for(options.upstreamDelay);
    auto upstream = Socket::connectTo(host, port);
    if (!upstream) {
        reply(client, kConnectionRefused);
        return client.closeGracefully();
    }
    reply(client, kSucceeded);
    // Anything the client sent past the request goes to relay, to be written upstream first.
    relay(std::move(client), std::move(upstream), received.takeAll());
}

}  // namespace orvanel::standin
