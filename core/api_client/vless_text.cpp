/*
 * Byte-level text helpers for the subscription parser: UTF-8 decoding, white-space trimming,
 * percent-decoding and JSON string escaping. readCodePoint is the single UTF-8 check, and
 * trimSpace relies on it to stop at ill-formed bytes. appendJsonString scans eight bytes at a time
 * and falls back to a per-byte check only where a word may hold a byte that needs escaping.
 * Nothing is kept between calls.
 */
#include "core/api_client/vless_text.h"

#include <cstdint>
#include <cstring>

namespace orvanel::vless_text {
namespace {

// The White_Space code points plus U+FEFF, so trimming also drops a byte-order mark at either end.
bool isSpace(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

// True when one of the eight bytes of `word` is below 0x20, a quotation mark or a backslash.
// Borrows can mark bytes above a true hit falsely, never a word without one.
bool mayNeedJsonEscape(std::uint64_t word) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const auto hasZero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    // Subtracting 0x20 from every byte sets a byte's high bit only when that byte borrows, that
    // is, when it is below 0x20; "& ~word" drops bytes whose own high bit is set, so bytes of 0x80
    // and above never count as control bytes.
    const std::uint64_t below0x20 = (word - 0x20 * kOnes) & ~word & kHigh;
    // XOR turns each byte equal to the quotation mark or the backslash into zero, and hasZero
    // flags zero bytes.
    return (below0x20 | hasZero(word ^ ('"' * kOnes)) | hasZero(word ^ ('\\' * kOnes))) != 0;
}

// -1 marks a byte that is not a hex digit, which makes appendPercentDecoded keep the "%" as
// written.
int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<CodePoint> readCodePoint(std::string_view text, std::size_t at) noexcept {
    if (at >= text.size()) return std::nullopt;
    const auto lead = static_cast<std::uint8_t>(text[at]);
    if (lead < 0x80) return CodePoint{lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t min = 0;
    // The lead byte gives the sequence length and its payload bits; `min` is the smallest value
    // that needs that length, so an overlong form such as C0 80 (value 0, below 0x80) is rejected.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, min = 0x10000;
    } else {
        // A continuation byte (10xxxxxx) or F8 to FF cannot start a code point.
        return std::nullopt;
    }
    // The sequence would run past the end of `text`.
    if (text.size() - at < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<std::uint8_t>(text[at + i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, values above U+10FFFF and UTF-16 surrogates; for example, ED A0 80
    // decodes to 0xD800 and yields nothing.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return CodePoint{value, length};
}

std::string_view trimSpace(std::string_view text) noexcept {
    std::size_t begin = 0;
    // The loop ends at the first non-space code point or at the first ill-formed byte, since
    // nothing ends the while condition.
    while (const auto cp = readCodePoint(text, begin)) {
        if (!isSpace(cp->value)) break;
        begin += cp->length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the lead byte of the last code point (at most three continuation bytes).
        std::size_t start = end - 1;
        // Going back at most three bytes and never past `begin` keeps the front-trimmed part
        // intact.
        while (start > begin && end - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
            --start;
        const auto cp = readCodePoint(text, start);
        // Trailing bytes that do not form exactly one code point ending at `end` (a stray
        // continuation byte, for instance) stop the trimming there.
        if (!cp || start + cp->length != end || !isSpace(cp->value)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

void appendPercentDecoded(std::string& out, std::string_view text) {
    std::size_t done = 0;
    for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i)) {
        // An escape needs two more bytes: in "a%2Fb" the "%2F" becomes "/", while "100%" or a
        // final "%4" stays literal.
        if (i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // Flushes the unchanged run before the escape, then the decoded byte.
                out.append(text.substr(done, i - done));
                out.push_back(static_cast<char>(high * 16 + low));
                done = i + 3;
                i = done;
                continue;
            }
        }
        // A "%" that is not an escape stays in the pending run, which a later flush copies.
        ++i;
    }
    out.append(text.substr(done));
}

void appendJsonString(std::string& out, std::string_view text) {
    constexpr std::string_view kHex = "0123456789abcdef";
    out.push_back('"');
    std::size_t done = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Eight bytes at a time past the stretches that need no escape (nearly all text).
        while (text.size() - i >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, sizeof word);
            if (mayNeedJsonEscape(word)) break;
            i += 8;
        }
        // The word skip consumed the rest of the text.
        if (i == text.size()) break;
        const auto b = static_cast<unsigned char>(text[i]);
        // Bytes that need no escape stay in the pending run between `done` and `i`.
        if (b >= 0x20 && b != '"' && b != '\\') continue;
        out.append(text.substr(done, i - done));
        done = i + 1;
        switch (b) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\r':
                out.append("\\r");
                break;
            default:
                out.append("\\u00");
                out.push_back(kHex[b >> 4]);
                out.push_back(kHex[b & 0x0F]);
                break;
        }
    }
    // Copies the run after the last escape, or all of `text` when nothing was escaped.
    out.append(text.substr(done));
    out.push_back('"');
}

}  // namespace orvanel::vless_text
