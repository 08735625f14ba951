/*
 * Validates UTF-8 by checking each lead byte's range and its continuation bytes, skipping runs of
 * ASCII eight bytes at a time.
 */
#include "engine/core/utf8_check.h"

#include <cstring>

namespace orvanel::engine {

bool isStrictUtf8(const std::uint8_t* data, std::size_t size) noexcept {
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + size;
    while (p < end) {
        // Eight ASCII bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            // memcpy reads the eight bytes without alignment or aliasing concerns.
            std::memcpy(&word, p, sizeof word);
            // Any byte with its top bit set stops the fast path; that byte is then handled one at
            // a time below.
            if ((word & 0x8080808080808080ull) != 0) break;
            p += 8;
        }
        if (p == end) break;
        const std::uint8_t b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        const std::size_t left = static_cast<std::size_t>(end - p);
        if (b >= 0xC2 && b <= 0xDF) {
            if (left < 2 || (p[1] & 0xC0) != 0x80) return false;
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (left < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
            // E0 must be followed by A0..BF; E0 80 80 would be an overlong U+0000.
            if (b == 0xE0 && p[1] < 0xA0) return false;  // overlong
            if (b == 0xED && p[1] > 0x9F) return false;  // surrogate
            p += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (left < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) {
                return false;
            }
            // F0 needs a second byte of 90 or more; F0 8F BF BF would be an overlong U+FFFF.
            if (b == 0xF0 && p[1] < 0x90) return false;  // overlong
            if (b == 0xF4 && p[1] > 0x8F) return false;  // above U+10FFFF
            p += 4;
        } else {
            return false;  // continuation byte, overlong lead C0/C1, or F5..FF
        }
    }
    return true;
}

}  // namespace orvanel::engine
