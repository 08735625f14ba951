/*
 * Table test of IsLaunchableAddress covering scheme case, an empty tail, other schemes and control
 * bytes.
 */
#include "host/core/url_launcher.h"

#include <gtest/gtest.h>

namespace orvanel::host {
namespace {

TEST(UrlLauncher, OnlyHttpsAddressesAreLaunchable) {
    const std::pair<std::string_view, bool> rows[] = {
        {"https://portal.example/plans", true},
        {"HTTPS://portal.example/", true},
        {"https://", false},
        {"http://portal.example/", false},
        {"file:///etc/passwd", false},
        {"calc.exe", false},
        {"", false},
        {" https://portal.example/", false},
        {"https://portal.example/\n--flag", false},
        {std::string_view("https://portal.example/\0x", 25), false},
        {"https://portal.example/\x7f", false},
        {"https://portal.example/\xc3\xa9", true},
    };
    // The explicit length 25 keeps the NUL and the x in the view. Bytes above 0x7F, as in the last
    // row, are accepted.
    for (const auto& [address, launchable] : rows) {
        EXPECT_EQ(IsLaunchableAddress(address), launchable) << address;
    }
}

}  // namespace
}  // namespace orvanel::host
