#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Text helpers of the subscription parser. Subscription bodies come from outside, so every
// function here accepts any bytes and never reads past its input.
namespace orvanel::vless_text {

struct CodePoint {
    char32_t value;
    std::size_t length;  // bytes, 1 to 4
};

// The code point that begins at `at`; nothing when the bytes there are not well-formed
// UTF-8 (truncated, overlong, a surrogate or above U+10FFFF).
std::optional<CodePoint> readCodePoint(std::string_view text, std::size_t at) noexcept;

// Removes Unicode white space (the White_Space property) and the byte-order mark U+FEFF
// from both ends. Stops at the first byte that is not well-formed UTF-8.
std::string_view trimSpace(std::string_view text) noexcept;

// Percent-decodes; a "%" not followed by two hex digits stays as written, as lenient URI
// readers treat it ("100%" in a node name). "+" stays "+". The result may be any bytes.
std::string percentDecodeLenient(std::string_view text);

std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);

}  // namespace orvanel::vless_text
