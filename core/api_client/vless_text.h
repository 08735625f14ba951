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

// Appends the percent-decoded text to `out`; a "%" not followed by two hex digits stays as
// written, as lenient URI readers treat it ("100%" in a node name). "+" stays "+". The
// result may be any bytes, and it is never longer than `text`.
void appendPercentDecoded(std::string& out, std::string_view text);

// Appends `text` as a JSON string the way nlohmann::json's dump() writes it, so that the
// node ids it feeds stay what they have always been: only the quotation mark, the
// backslash and the control characters U+0000 to U+001F are escaped (\b \t \n \f \r, else
// \u00xx in lower-case hex); DEL and all non-ASCII text are written as they are.
// `text` must be valid UTF-8.
void appendJsonString(std::string& out, std::string_view text);

constexpr char asciiLower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char asciiUpper(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace orvanel::vless_text
