/*
 * Builds registry values in the little-endian byte layout the registry stores and reads a 4-byte
 * number back. RegistryString runs UTF-8 through a strict decoder and writes UTF-16 code units
 * with AppendUnit.
 */
#include <cstddef>

#include "host/os/registry.h"

namespace orvanel::os {
namespace {

// Writes one UTF-16 code unit, low byte first; callers pass values up to 0xFFFF.
void AppendUnit(std::vector<std::uint8_t>& out, std::uint32_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

// Strict UTF-8 to UTF-16LE; false for input that is not valid UTF-8 (overlong forms,
// surrogates, values beyond U+10FFFF, truncated sequences).
bool AppendUtf16(std::string_view text, std::vector<std::uint8_t>& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t point = 0;
        std::size_t length = 0;
        if (lead < 0x80) {
            point = lead;
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            point = lead & 0x1Fu;
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            point = lead & 0x0Fu;
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            point = lead & 0x07u;
            length = 4;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text is refused before any byte past the end is
        // read.
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3Fu);
        }
        // For example, F0 9F 98 80 decodes to 0x1F600, which is within range and not a surrogate,
        // so it passes.
        if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
            (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        if (point >= 0x10000) {
            // Continuing 0x1F600, the offset value 0xF600 gives a high unit of 0xD800 + 0x3D =
            // 0xD83D and a low unit of 0xDC00 + 0x200 = 0xDE00.
            point -= 0x10000;
            AppendUnit(out, 0xD800 + (point >> 10));
            AppendUnit(out, 0xDC00 + (point & 0x3FF));
        } else {
            AppendUnit(out, point);
        }
        i += length;
    }
    return true;
}

}  // namespace

RegistryValue RegistryDword(std::uint32_t value) {
    RegistryValue result{kRegDword, {}};
    // Lowest byte first, so 0x12345678 becomes 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8)
        result.data.push_back(static_cast<std::uint8_t>(value >> shift));
    return result;
}

RegistryValue RegistryString(std::string_view text) {
    RegistryValue result{kRegSz, {}};
    // Invalid text and empty text both end up as the two NUL bytes 00 00.
    if (!AppendUtf16(text, result.data)) result.data.clear();
    AppendUnit(result.data, 0);
    return result;
}

std::optional<std::uint32_t> RegistryDwordOf(const RegistryValue& value) {
    // The type is not checked, so a 4-byte REG_BINARY also reads as a number.
    if (value.data.size() != 4) return std::nullopt;
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < 4; ++i) number |= static_cast<std::uint32_t>(value.data[i]) << (8 * i);
    return number;
}

}  // namespace orvanel::os
