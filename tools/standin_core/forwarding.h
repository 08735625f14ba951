#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel::standin {

// How many bytes of one direction of a connection the stand-in holds at most: it reads
// that much, writes it all to the other side, and only then reads again, so a side that
// does not read makes the stand-in stop reading the other side instead of storing without
// bound.
inline constexpr std::size_t kRelayBufferBytes = 256 * 1024;

struct ForwardingOptions {
    // Pause before each connection to the destination: the "slow" mode.
    std::chrono::milliseconds upstreamDelay{0};
};

struct HostPort {
    std::string host;
    std::uint16_t port = 0;
};

// "host:port", "[v6]:port"; nothing when the port is missing or out of range.
std::optional<HostPort> parseHostPort(std::string_view text,
                                      std::optional<std::uint16_t> defaultPort = std::nullopt);

}  // namespace orvanel::standin
