/*
 * Checks the TUN pipe's 16-byte frame header byte for byte, and the pipe helpers that read or
 * write a whole buffer. The header is four little-endian 32-bit words. A request header holds the
 * magic, command, client pid and payload length. A response header holds the magic, two flag words
 * and the message length. Each decoder rejects a wrong magic and lengths over their limits, but
 * does not restrict the command or flag values. The last test feeds partial transfers through a
 * scripted connection to show that they add up and that an early end of stream fails.
 */
#include "host/tun/tun_frames.h"

#include <gtest/gtest.h>

#include "host/tun/pipe_io.h"
#include "host/tun/tests/tun_test_support.h"

namespace orvanel::tun {
namespace {

using testing::FromHex;

// Views the first kTunHeaderSize bytes of the string without copying, so the string must hold at
// least that many bytes and must outlive the span.
std::span<const std::uint8_t, kTunHeaderSize> Header(const std::string& bytes) {
    return std::span<const std::uint8_t, kTunHeaderSize>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                         kTunHeaderSize);
}

TEST(TunFramesTest, RequestsByteForByte) {
    // Each word is little-endian: 0x1234 becomes 34 12 00 00. An empty payload leaves the length
    // word at zero.
    EXPECT_EQ(EncodeRequest(1, 0x1234, ""), FromHex("4e525431 01000000 34120000 00000000"));
    EXPECT_EQ(EncodeRequest(3, 0xA1B2C3D4, ""), FromHex("4e525431 03000000 d4c3b2a1 00000000"));
    EXPECT_EQ(EncodeRequest(2, 7, "{\"a\":1}"), FromHex("4e525431 02000000 07000000 07000000") + "{\"a\":1}");
}

TEST(TunFramesTest, ResponsesByteForByte) {
    EXPECT_EQ(EncodeResponse(true, true, ""), FromHex("4e525431 01000000 01000000 00000000"));
    EXPECT_EQ(EncodeResponse(false, false, "Incomplete request."),
              FromHex("4e525431 00000000 00000000 13000000") + "Incomplete request.");
}

TEST(TunFramesTest, RequestHeaderDecoding) {
    // The length word 00 00 40 00 is 0x400000, which is 4,194,304; the next line shows that this
    // equals kMaxTunPayload, so the limit itself is accepted.
    const auto header = DecodeRequestHeader(Header(FromHex("4e525431 04000000 d4c3b2a1 00004000")));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->command, 4U);  // judged by the service, not the decoder
    EXPECT_EQ(header->clientPid, 0xA1B2C3D4U);
    EXPECT_EQ(header->payloadLength, kMaxTunPayload);

    EXPECT_FALSE(DecodeRequestHeader(Header(FromHex("4e525432 01000000 01000000 00000000"))));  // magic
    EXPECT_FALSE(DecodeRequestHeader(Header(FromHex("314e5254 01000000 01000000 00000000"))));  // byte order
    EXPECT_FALSE(DecodeRequestHeader(Header(FromHex("4e525431 02000000 01000000 01004000"))));  // 4,194,305
}

TEST(TunFramesTest, ResponseHeaderDecoding) {
    // ff ff 00 00 is 65,535, the largest message length the decoder accepts; 65,536 is refused
    // below.
    const auto header = DecodeResponseHeader(Header(FromHex("4e525431 05000000 00000000 ffff0000")));
    ASSERT_TRUE(header);
    // The decoder passes a flag word of 5 through unchanged, and re-encoding gives the same bytes
    // as building the header by hand.
    EXPECT_EQ(header->ok, 5U);
    EXPECT_EQ(header->messageLength, 65'535U);
    EXPECT_EQ(EncodeResponseHeader(*header), EncodeResponseHeader({kTunMagic, 5, 0, 65'535}));
    EXPECT_FALSE(DecodeResponseHeader(Header(FromHex("4e525431 01000000 00000000 00000100"))));  // 65,536
    EXPECT_FALSE(DecodeResponseHeader(Header(FromHex("00000000 01000000 00000000 00000000"))));
}

TEST(TunFramesTest, PartialTransfersAccumulateAndAnEmptyOneFails) {
    // The connection hands out its 19 bytes in partial transfers, so ReadPipeExactly has to loop
    // until it has 16.
    testing::ScriptedConnection pipe("0123456789abcdefXYZ", 1, 3);
    std::uint8_t buffer[16];
    EXPECT_TRUE(ReadPipeExactly(pipe, buffer, 16));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 16), "0123456789abcdef");
    // After 16 of the 19 bytes only three remain, so a 4-byte read reaches end of stream and fails
    // rather than returning a short read.
    EXPECT_FALSE(ReadPipeExactly(pipe, buffer, 4));  // three bytes left, then end of stream

    // Past 10 bytes the connection accepts nothing more, so WritePipeAll fails while the first 10
    // bytes have still gone out.
    pipe.writeLimit = 10;
    EXPECT_FALSE(WritePipeAll(pipe, std::string_view("0123456789abcdef")));
    EXPECT_EQ(pipe.written, "0123456789");
}

}  // namespace
}  // namespace orvanel::tun
