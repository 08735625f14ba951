/*
 * Checks bytes for strict UTF-8 by decoding each multi-byte sequence into its code point. It
 * refuses overlong, surrogate, out-of-range or truncated sequences, and skips runs of ASCII eight
 * bytes at a time.
 */
#include "core/app_core/utf8.h"

#include <cstdint>
#include <cstring>

namespace orvanel {

bool isValidUtf8(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        // Eight ASCII bytes at a time: most text is ASCII.
        while (end - p >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, p, sizeof word);
            // Any byte with its top bit set stops the fast scan, and the byte-by-byte code below
            // then handles it.
            if ((word & 0x8080808080808080ULL) != 0) break;
            p += 8;
        }
        if (p == end) break;
        const std::uint8_t b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t min = 0;
        std::uint32_t cp = 0;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, cp = b & 0x07;
        } else {
            return false;
        }
        // The lead byte needs extra bytes after it, so fewer than extra + 1 bytes remaining means
        // truncation.
        if (static_cast<std::size_t>(end - p) <= extra) return false;
        for (std::size_t i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Example: C0 AF decodes to 0x2F, below the two-byte minimum 0x80, so it is refused as
        // overlong.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += extra + 1;
    }
    return true;
}

}  // namespace orvanel
