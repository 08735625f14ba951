/*
 * Encodes and decodes the pipe's 16-byte frame headers, four unsigned 32-bit fields each, and
 * prefixes a header to its body to make a whole request or response. Encode writes the four fields
 * at offsets 0, 4, 8 and 12 through Put, and the decoders read them back through Get at the same
 * offsets. The decoders return nothing for a wrong magic or an announced length beyond its limit;
 * the command, `ok` and `running` fields pass as they stand.
 */
#include "host/tun/tun_frames.h"

namespace orvanel::tun {
namespace {

// Writes the lowest byte first: 0x00000102 at offset 0 becomes the bytes 02 01 00 00.
void Put(HeaderBytes& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Rebuilds the value by shifting byte i left by 8*i, so the bytes 02 01 00 00 give back
// 0x00000102.
std::uint32_t Get(std::span<const std::uint8_t, kTunHeaderSize> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

HeaderBytes Encode(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    HeaderBytes bytes{};
    Put(bytes, 0, a);
    Put(bytes, 4, b);
    Put(bytes, 8, c);
    Put(bytes, 12, d);
    return bytes;
}

// The header's 16 bytes come first, then the body unchanged; an empty body leaves a 16-byte frame.
std::string Join(const HeaderBytes& header, std::string_view body) {
    std::string out(header.begin(), header.end());
    out.append(body);
    return out;
}

}  // namespace

HeaderBytes EncodeRequestHeader(const PipeRequestHeader& header) {
    return Encode(header.magic, header.command, header.clientPid, header.payloadLength);
}

HeaderBytes EncodeResponseHeader(const PipeResponseHeader& header) {
    return Encode(header.magic, header.ok, header.running, header.messageLength);
}

std::string EncodeRequest(std::uint32_t command, std::uint32_t clientPid, std::string_view payload) {
    const PipeRequestHeader header{kTunMagic, command, clientPid, static_cast<std::uint32_t>(payload.size())};
    return Join(EncodeRequestHeader(header), payload);
}

std::string EncodeResponse(bool ok, bool running, std::string_view message) {
    const PipeResponseHeader header{kTunMagic, ok ? 1U : 0U, running ? 1U : 0U,
                                    static_cast<std::uint32_t>(message.size())};
    return Join(EncodeResponseHeader(header), message);
}

std::optional<PipeRequestHeader> DecodeRequestHeader(std::span<const std::uint8_t, kTunHeaderSize> bytes) {
    const PipeRequestHeader header{Get(bytes, 0), Get(bytes, 4), Get(bytes, 8), Get(bytes, 12)};
    // The limit is inclusive: a payload of exactly kMaxTunPayload bytes passes and one byte more
    // is refused.
    if (header.magic != kTunMagic || header.payloadLength > kMaxTunPayload) return std::nullopt;
    return header;
}

std::optional<PipeResponseHeader> DecodeResponseHeader(std::span<const std::uint8_t, kTunHeaderSize> bytes) {
    const PipeResponseHeader header{Get(bytes, 0), Get(bytes, 4), Get(bytes, 8), Get(bytes, 12)};
    // The limit is exclusive: 65,535 passes and 65,536 is refused.
    if (header.magic != kTunMagic || header.messageLength >= kTunMessageLimit) return std::nullopt;
    return header;
}

}  // namespace orvanel::tun
