#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

namespace orvanel::standin {

// How many bytes of one direction of a connection the stand-in holds at most, in each of its
// two socket buffers (what it has read, what it has still to write): a side that does not
// read makes the stand-in stop reading the other side instead of storing without bound.
inline constexpr qint64 kRelayBufferBytes = 256 * 1024;

struct ForwardingOptions {
    // Pause before each connection to the destination: the "slow" mode.
    std::chrono::milliseconds upstreamDelay{0};
};

struct HostPort {
    QString host;
    quint16 port = 0;
};

// "host:port", "[v6]:port"; nothing when the port is missing or out of range.
std::optional<HostPort> parseHostPort(const QByteArray& text,
                                      std::optional<quint16> defaultPort = std::nullopt);

}  // namespace orvanel::standin
