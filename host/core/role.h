#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvanel::host {

// What the executable's command line asks it to be.
struct Role {
    enum class Kind {
        userInterface,
        tunService,
        installTunService,
        uninstallTunService,
        proxyWatchdog,
        // The watchdog flag with no readable process id: exit code 1.
        invalidWatchdog,
    };
    Kind kind = Kind::userInterface;
    // The process the watchdog waits for (proxyWatchdog only).
    std::uint32_t watchedProcessId = 0;
    friend bool operator==(const Role&, const Role&) = default;
};

inline constexpr char kTunServiceFlag[] = "--orvanel-tun-service";
inline constexpr char kInstallTunServiceFlag[] = "--orvanel-install-tun-service";
inline constexpr char kUninstallTunServiceFlag[] = "--orvanel-uninstall-tun-service";
inline constexpr char kProxyWatchdogPrefix[] = "--orvanel-proxy-watchdog=";

// The role of the arguments after the program name (UTF-8). The three exact flags are looked
// for in all arguments first, and the first argument that equals one of them decides; only
// then does the first argument that begins with the watchdog prefix choose the watchdog. Its
// number is read as the C library's unsigned conversion reads it: leading white space and a
// sign are accepted (a minus negates modulo 2^32), reading stops at the first non-digit; no
// digits, or a value beyond 32 bits, is invalidWatchdog.
Role ParseRole(const std::vector<std::string>& arguments);

}  // namespace orvanel::host
