/*
 * Maps command-line arguments to a Role. The exact service flags are matched first, and only then
 * is the first watchdog-prefixed argument parsed for its process id. That parse uses a
 * hand-written reader that follows the C library's unsigned conversion.
 */
#include "host/core/role.h"

#include <string_view>

namespace orvanel::host {
namespace {

// The six characters the C locale treats as white space, tested directly rather than through a
// library call.
bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The process id after the watchdog prefix, or false when wcstoul would read no digits or
// report an overflow of 32 bits.
bool ReadProcessId(std::string_view text, std::uint32_t& id) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint64_t value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Checked after each digit, so the 64-bit accumulator stops long before it could overflow.
        // For example, "4294967296" fails here on its last digit.
        if (value > 0xFFFFFFFFull) return false;
    }
    if (!digits) return false;
    const auto magnitude = static_cast<std::uint32_t>(value);
    // Unsigned wrap as in the C conversion: "-1" gives 0u - 1 = 4294967295, and "-0" gives 0.
    id = negative ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
    return true;
}

}  // namespace

Role ParseRole(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        if (argument == kTunServiceFlag) return {Role::Kind::tunService};
        if (argument == kInstallTunServiceFlag) return {Role::Kind::installTunService};
        if (argument == kUninstallTunServiceFlag) return {Role::Kind::uninstallTunService};
    }
    const std::string_view prefix = kProxyWatchdogPrefix;
    for (const auto& argument : arguments) {
        // compare is non-zero for arguments shorter than the prefix as well, so those are skipped
        // too.
        if (argument.compare(0, prefix.size(), prefix) != 0) continue;
        std::uint32_t id = 0;
        if (!ReadProcessId(std::string_view(argument).substr(prefix.size()), id))
            return {Role::Kind::invalidWatchdog};
        return {Role::Kind::proxyWatchdog, id};
    }
    return {Role::Kind::userInterface};
}

}  // namespace orvanel::host
