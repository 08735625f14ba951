#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The frames of the TUN service's pipe. Every header field is an unsigned 32-bit integer in
// little-endian order, assembled byte by byte so that the layout never depends on the
// compiler's struct packing or the machine's byte order.
namespace orvanel::tun {

inline constexpr std::uint32_t kTunMagic = 0x3154524E;  // "NRT1"
inline constexpr std::size_t kTunHeaderSize = 16;
// The largest start payload the service reads.
inline constexpr std::uint32_t kMaxTunPayload = 4'194'304;
// A response message must be shorter than this.
inline constexpr std::uint32_t kTunMessageLimit = 65'536;

enum class TunCommand : std::uint32_t { status = 1, start = 2, stop = 3 };

struct PipeRequestHeader {
    std::uint32_t magic = kTunMagic;
    std::uint32_t command = 0;
    std::uint32_t clientPid = 0;
    std::uint32_t payloadLength = 0;
};

struct PipeResponseHeader {
    std::uint32_t magic = kTunMagic;
    std::uint32_t ok = 0;
    std::uint32_t running = 0;
    std::uint32_t messageLength = 0;
};

using HeaderBytes = std::array<std::uint8_t, kTunHeaderSize>;

HeaderBytes EncodeRequestHeader(const PipeRequestHeader& header);
HeaderBytes EncodeResponseHeader(const PipeResponseHeader& header);

// A whole request: the header, then the payload. The payload length is the payload's size.
std::string EncodeRequest(std::uint32_t command, std::uint32_t clientPid, std::string_view payload);
// A whole response: the header with `ok` and `running` as 0 or 1, then the message.
std::string EncodeResponse(bool ok, bool running, std::string_view message);

// The fields as they stand, or nothing when the magic is wrong or the announced payload is
// larger than the service reads. The command is not judged here.
std::optional<PipeRequestHeader> DecodeRequestHeader(std::span<const std::uint8_t, kTunHeaderSize> bytes);
// The fields as they stand, or nothing when the magic is wrong or the message is 65,536
// bytes or longer. `ok` and `running` count as set when they are not 0.
std::optional<PipeResponseHeader> DecodeResponseHeader(std::span<const std::uint8_t, kTunHeaderSize> bytes);

}  // namespace orvanel::tun
