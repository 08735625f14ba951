#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

namespace orvanel::standin {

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
