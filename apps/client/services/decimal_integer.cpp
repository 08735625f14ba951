/*
 * Parses trimmed, optionally signed decimal text into an int64 without ever overflowing. Any stray
 * character, an empty digit run or an out-of-range value gives nothing.
 */
#include "apps/client/services/decimal_integer.h"

#include <limits>

namespace orvanel {
namespace {

bool isSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) noexcept {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate as a negative number: its range includes the int64 minimum.
    std::int64_t value = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // This stops before value*10-digit can pass the minimum. With value -922337203685477580,
        // digit 8 gives exactly the minimum, while digit 9 fails because (kMin+9)/10 truncates to
        // -922337203685477579.
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The minimum has no positive counterpart, so "9223372036854775808" without a minus sign is
    // rejected.
    if (value == kMin) return std::nullopt;
    return -value;
}

}  // namespace orvanel
