/*
 * Tests formatTraffic at its rounding boundaries, at negative input and at the largest int64. Also
 * tests formatExpiry with no expiry, just before the expiry instant, exactly at it and just after
 * it.
 */
#include "apps/client/labels/formatters.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvanel {
namespace {

using std::chrono::microseconds;

// GiB/20 is rounded down by integer division, so GiB + GiB/20 sits just under 1.05 and gives 1.0;
// one more byte gives 1.1. For the int64 maximum, 8589934591 whole GiB plus a remainder that
// rounds to 10 tenths gives 8589934592.0.
TEST(FormatTraffic, RoundsHalvesUpWithoutOverflow) {
    constexpr std::int64_t MiB = std::int64_t{1} << 20;
    constexpr std::int64_t GiB = std::int64_t{1} << 30;
    const std::pair<std::int64_t, const char*> rows[] = {
        {-5, "0 MB"},
        {0, "0 MB"},
        {MiB / 2 - 1, "0 MB"},
        {MiB / 2, "1 MB"},
        {MiB + MiB / 2, "2 MB"},
        {GiB - 1, "1024 MB"},
        {GiB, "1.0 GB"},
        {GiB + GiB / 20, "1.0 GB"},  // just under 1.05
        {GiB + GiB / 20 + 1, "1.1 GB"},
        {GiB + GiB / 2, "1.5 GB"},
        {100 * GiB, "100.0 GB"},
        // 2^63 - 1 bytes is 8589934592 GiB less one byte.
        {std::numeric_limits<std::int64_t>::max(), "8589934592.0 GB"},
    };
    for (const auto& [bytes, expected] : rows)
        EXPECT_EQ(formatTraffic(bytes), QString::fromUtf8(expected)) << bytes;
}

// The expiry falls late in the UTC evening, so a UTC date is shown rather than a local one. The
// date stays until one microsecond before the instant, and from the instant on the text is
// "Expired".
TEST(FormatExpiry, UtcDateUntilTheInstant) {
    const AppLocalizations en(Language::en);
    const AppLocalizations zh(Language::zh);
    UserAccount account;
    const Instant now = *parseIso8601("2026-03-01T12:00:00Z");
    EXPECT_EQ(formatExpiry(en, account, now), "No expiry");
    EXPECT_EQ(formatExpiry(zh, account, now), QString::fromUtf8("长期有效"));

    account.expiresAt = *parseIso8601("2026-04-05T23:30:00Z");
    EXPECT_EQ(formatExpiry(en, account, now), "2026-04-05");
    EXPECT_EQ(formatExpiry(en, account, *account.expiresAt - microseconds(1)), "2026-04-05");
    EXPECT_EQ(formatExpiry(en, account, *account.expiresAt), "Expired");
    EXPECT_EQ(formatExpiry(en, account, *account.expiresAt + microseconds(1)), "Expired");
}

}  // namespace
}  // namespace orvanel
