#pragma once

#include <string>
#include <string_view>

namespace orvanel::testing {

// Every byte of `text` percent-encoded, as a subscription may carry any of a link's parts, so
// that tests can put any byte, reserved characters included, into a node's text.
inline std::string PercentEncodedBytes(std::string_view text) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

}  // namespace orvanel::testing
