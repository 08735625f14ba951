/*
 * Checks the portal labels: announcement dates per language and time zone, which empty panel the
 * announcements list shows and whether it offers a retry, the invite statistics texts, the
 * withdraw address and the profile banner. Instants come from fixed ISO 8601 strings through at().
 * The table tests name each case with SCOPED_TRACE, so a failure points at its row.
 */
#include "apps/client/labels/portal_labels.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/app_core/instant.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;

// Dereferences the parse result without a check, so only well-formed literals may be passed.
Instant at(const char* iso) {
    return *parseIso8601(iso);
}

// The same instant, 4 March 2026, comes out as month/day/year in English, day/month/year in
// Spanish and year/month/day in Chinese, with no leading zeros.
TEST(AnnouncementDate, YearMonthDayInTheLanguagesOrderWithoutPadding) {
    const Instant instant = at("2026-03-04T10:00:00Z");
    const QTimeZone utc = QTimeZone::utc();
    EXPECT_EQ(announcementDate(instant, u"en", utc), "3/4/2026");
    EXPECT_EQ(announcementDate(instant, u"es", utc), "4/3/2026");
    EXPECT_EQ(announcementDate(instant, u"zh", utc), "2026/3/4");
}

TEST(AnnouncementDate, TheDayIsTheLocalOne) {
    // 23:30 UTC is already the next day east of Greenwich and still the same day west of it.
    const Instant instant = at("2026-12-31T23:30:00Z");
    // At UTC+8 the instant is 07:30 on 1 January 2027, and at UTC-5 it is 18:30 on 31 December
    // 2026.
    EXPECT_EQ(announcementDate(instant, u"zh", QTimeZone(8 * 3600)), "2027/1/1");
    EXPECT_EQ(announcementDate(instant, u"zh", QTimeZone(-5 * 3600)), "2026/12/31");
}

// Loading wins even when an error code is present. With no code the list is simply empty.
// "request_timeout" and "api_unavailable" each select their own error body, and only these two
// error states offer a retry.
TEST(AnnouncementsEmptyPanel, FirstConditionThatHolds) {
    struct Case {
        bool loading;
        std::optional<std::string> code;
        AnnouncementsEmptyState state;
        MessageId text;
        bool retry;
    };
    const Case cases[] = {
        {true, std::string("request_timeout"), AnnouncementsEmptyState::loading, MessageId::Refreshing,
         false},
        {false, std::nullopt, AnnouncementsEmptyState::noAnnouncements, MessageId::NoAnnouncements, false},
        {false, std::string("request_timeout"), AnnouncementsEmptyState::timedOut,
         MessageId::PageTimedOutBody, true},
        {false, std::string("api_unavailable"), AnnouncementsEmptyState::unavailable,
         MessageId::PageUnavailableBody, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.value_or("none"));
        const auto state = announcementsEmptyState(c.loading, c.code);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(announcementsEmptyText(state), c.text);
        EXPECT_EQ(announcementsEmptyOffersRetry(state), c.retry);
    }
}

// Without an overview every figure is an em dash. The amount counts hundredths, so 12345 shows as
// ¥123.45 and 5 as ¥0.05. The largest int64 still prints every digit exactly, which a double could
// not hold.
TEST(InviteStats, FiguresAndDashes) {
    const QString dash(QChar(0x2014));
    const InviteStatTexts none = inviteStatTexts(std::nullopt);
    EXPECT_EQ(none.invitedUsers, dash);
    EXPECT_EQ(none.commissionRate, dash);
    EXPECT_EQ(none.commissionAmount, dash);

    // After the defaulted first member, the fields are read as invited users (3), the rate in
    // percent (20) and the amount in hundredths (12345), as the expected texts show.
    const InviteStatTexts figures = inviteStatTexts(InviteOverview{{}, 3, 20, 12345});
    EXPECT_EQ(figures.invitedUsers, "3");
    EXPECT_EQ(figures.commissionRate, "20%");
    EXPECT_EQ(figures.commissionAmount, "¥123.45");

    const std::pair<std::int64_t, const char*> amounts[] = {
        {0, "¥0.00"},
        {5, "¥0.05"},
        {100, "¥1.00"},
        {std::numeric_limits<std::int64_t>::max(), "¥92233720368547758.07"},
    };
    for (const auto& [balance, text] : amounts) {
        EXPECT_EQ(inviteStatTexts(InviteOverview{{}, 0, 0, balance}).commissionAmount,
                  QString::fromUtf8(text));
    }
}

TEST(WithdrawAddress, OnlyTheFragmentChanges) {
    // Only the fragment is set to "/invite": scheme, host, path and query stay as they are, and an
    // existing fragment such as "#/home" is replaced.
    EXPECT_EQ(withdrawUri("https://www.example.com/"), "https://www.example.com/#/invite");
    EXPECT_EQ(withdrawUri("https://www.example.com/app?x=1#/home"),
              "https://www.example.com/app?x=1#/invite");
}

// A plan counts only when it has a name and a nonzero total. The renew warning is on without a
// plan, with 15 % of the traffic left but not with 20 %, with expiry 3 days away but not 8, and
// once the plan has expired. 100 GiB shows as "100.0 GB", so the chip divides by 2^30.
TEST(ProfileBannerModel, PlanTextsAndRenewColour) {
    const Instant now = at("2026-06-01T00:00:00Z");
    constexpr std::int64_t kGiB = std::int64_t{1} << 30;
    const auto account = [&](std::string plan, std::int64_t total, std::int64_t remaining,
                             std::optional<Instant> expires) {
        UserAccount value;
        value.email = "user@example.com";
        value.planName = std::move(plan);
        value.totalBytes = total;
        value.remainingBytes = remaining;
        value.expiresAt = expires;
        return value;
    };
    struct Case {
        const char* name;
        UserAccount account;
        bool hasPlan;
        bool warning;
    };
    const Case cases[] = {
        {"no plan name", account("", 100 * kGiB, 100 * kGiB, std::nullopt), false, true},
        {"total 0", account("Pro", 0, 0, std::nullopt), false, true},
        {"15 % left", account("Pro", 100 * kGiB, 15 * kGiB, std::nullopt), true, true},
        {"expiry in 3 days", account("Pro", 100 * kGiB, 90 * kGiB, now + 72h), true, true},
        {"20 % left, no expiry", account("Pro", 100 * kGiB, 20 * kGiB, std::nullopt), true, false},
        {"expiry in 8 days", account("Pro", 100 * kGiB, 90 * kGiB, now + 192h), true, false},
        {"expired", account("Pro", 100 * kGiB, 90 * kGiB, now - 1h), true, true},
    };
    const AppLocalizations english(Language::en);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileBanner banner = profileBanner(english, c.account, now);
        EXPECT_EQ(banner.hasPlan, c.hasPlan);
        EXPECT_EQ(banner.renewText, c.hasPlan ? "Renew / Upgrade" : "Purchase plan");
        EXPECT_EQ(banner.planTrafficChip, c.hasPlan ? "Plan traffic 100.0 GB" : "");
        EXPECT_EQ(banner.planName, c.hasPlan ? "Pro" : "");
        EXPECT_EQ(banner.renewWarning, c.warning);
    }
}

}  // namespace
}  // namespace orvanel
