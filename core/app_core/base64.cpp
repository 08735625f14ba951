/*
 * Decodes and encodes base64 in the standard or URL-safe alphabet, using 256-entry reverse tables
 * built at compile time. Decoding strips up to two trailing "=" and checks the length. It then
 * shifts six bits per character into an accumulator and emits a byte whenever eight are pending.
 * Encoding packs three bytes into 24 bits, emits four characters, and pads only the standard form.
 */
#include "core/app_core/base64.h"

#include <array>
#include <cstdint>

namespace orvanel {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Each byte maps to its 6-bit value, or to -1 when it is outside the alphabet. In the standard
// table 'A' is 0 and '/' is 63.
constexpr std::array<std::int8_t, 256> makeTable(std::string_view chars) {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (std::size_t i = 0; i < chars.size(); ++i) table[static_cast<unsigned char>(chars[i])] = std::int8_t(i);
    return table;
}

constexpr auto kStandardTable = makeTable(kStandard);
constexpr auto kUrlTable = makeTable(kUrl);

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text, Base64Alphabet alphabet) {
    // Strip the padding that is present; at most two "=" may end the text.
    std::size_t length = text.size();
    std::size_t padding = 0;
    while (length > 0 && text[length - 1] == '=' && padding < 2) --length, ++padding;
    // A remainder of 1 would leave only 6 bits, less than a byte, so a 5-character text is
    // refused.
    if (length % 4 == 1) return std::nullopt;
    // Padded text must total a multiple of 4, so "QQ==" passes and "QQ=" is refused. Unpadded "QQ"
    // is accepted.
    if (padding > 0 && (length + padding) % 4 != 0) return std::nullopt;

    const auto& table = alphabet == Base64Alphabet::standard ? kStandardTable : kUrlTable;
    std::string out;
    out.reserve(length / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::int8_t v = table[static_cast<unsigned char>(text[i])];
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // High bits shift out of the 32-bit accumulator without harm, since only the pending
            // low bits are read. Leftover bits under eight at the end are dropped: "QQ" gives 12
            // bits and one byte.
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

std::string encodeBase64(std::string_view bytes, Base64Alphabet alphabet) {
    const std::string_view chars = alphabet == Base64Alphabet::standard ? kStandard : kUrl;
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) |
                                std::uint8_t(bytes[i + 2]);
        out.push_back(chars[(n >> 18) & 63]);
        out.push_back(chars[(n >> 12) & 63]);
        out.push_back(chars[(n >> 6) & 63]);
        out.push_back(chars[n & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One leftover byte gives two characters plus "==". Two leftover bytes give three
        // characters plus "=".
        std::uint32_t n = std::uint8_t(bytes[i]) << 16;
        if (rest == 2) n |= std::uint8_t(bytes[i + 1]) << 8;
        out.push_back(chars[(n >> 18) & 63]);
        out.push_back(chars[(n >> 12) & 63]);
        if (rest == 2) out.push_back(chars[(n >> 6) & 63]);
        if (alphabet == Base64Alphabet::standard) out.append(rest == 1 ? "==" : "=");
    }
    return out;
}

}  // namespace orvanel
