/*
 * Table-tests ParseRole, which maps command-line arguments to a Role kind and, for the watchdog
 * form, a 32-bit number. The exact flags must match whole arguments, case included, and they take
 * precedence over the watchdog prefix wherever it appears. With both the install and service
 * flags, install wins; with no flag, the role is the user interface.
 */
#include "host/core/role.h"

#include <gtest/gtest.h>

namespace orvanel::host {
namespace {

using Kind = Role::Kind;

TEST(ParseRoleTest, FlagsAndWatchdogNumbers) {
    struct Row {
        std::vector<std::string> arguments;
        Role expected;
    };
    const std::string watchdog = kProxyWatchdogPrefix;
    // After the prefix, leading blanks and a sign are accepted and trailing text is ignored. A
    // minus sign wraps modulo 2^32, so -42 gives 4294967296 - 42 = 4294967254. No digits, or a
    // value above 4294967295, makes the watchdog invalid.
    const Row rows[] = {
        {{}, {Kind::userInterface}},
        {{"--orvanel-tun-service"}, {Kind::tunService}},
        {{"--orvanel-install-tun-service", "--orvanel-tun-service"}, {Kind::installTunService}},
        {{"x", "--orvanel-uninstall-tun-service"}, {Kind::uninstallTunService}},
        // The exact flags are looked for in all arguments before the watchdog prefix.
        {{watchdog + "42", "--orvanel-tun-service"}, {Kind::tunService}},
        {{watchdog + "42"}, {Kind::proxyWatchdog, 42}},
        {{watchdog + "42abc"}, {Kind::proxyWatchdog, 42}},
        {{watchdog + " \t+7"}, {Kind::proxyWatchdog, 7}},
        {{watchdog + "-1"}, {Kind::proxyWatchdog, 4294967295u}},
        {{watchdog + "-42"}, {Kind::proxyWatchdog, 4294967254u}},
        {{watchdog + "4294967295"}, {Kind::proxyWatchdog, 4294967295u}},
        {{watchdog + "00000000000000000012"}, {Kind::proxyWatchdog, 12}},
        {{watchdog + "4294967296"}, {Kind::invalidWatchdog}},
        {{watchdog}, {Kind::invalidWatchdog}},
        {{watchdog + "abc"}, {Kind::invalidWatchdog}},
        {{watchdog + "-"}, {Kind::invalidWatchdog}},
        // Only the first argument with the prefix counts.
        {{watchdog + "x", watchdog + "5"}, {Kind::invalidWatchdog}},
        {{"--ORVANEL-TUN-SERVICE"}, {Kind::userInterface}},
        {{"--orvanel-tun-service2"}, {Kind::userInterface}},
        {{"--orvanel-proxy-watchdog"}, {Kind::userInterface}},
    };
    for (const auto& row : rows) {
        const auto role = ParseRole(row.arguments);
        EXPECT_EQ(role, row.expected) << (row.arguments.empty() ? "(none)" : row.arguments.front());
    }
}

}  // namespace
}  // namespace orvanel::host
