/*
 * Maps uids to text SIDs and back, accepting exactly one text per uid.
 */
#include "host/os/tun_sid.h"

namespace orvanel::os {
namespace {
constexpr std::string_view kPrefix = "S-1-22-1-";
}

std::string TunSidOfUid(std::uint32_t uid) {
    return std::string(kPrefix) + std::to_string(uid);
}

std::optional<std::uint32_t> UidOfTunSid(std::string_view sid) {
    if (!sid.starts_with(kPrefix)) return std::nullopt;
    const std::string_view digits = sid.substr(kPrefix.size());
    // Ten digits already cover every 32-bit value; a leading zero is refused except in "0", so
    // "S-1-22-1-07" gives nothing.
    if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Ten digits can still exceed 32 bits, e.g. 9999999999.
    if (value > 0xFFFFFFFFULL) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace orvanel::os
