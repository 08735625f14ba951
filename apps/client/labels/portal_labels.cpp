/*
 * Works out the texts and flags of the portal pages: announcement dates, the empty announcements
 * panel, the invite figures, the profile banner and the withdrawal address. The panel's state is
 * computed once by announcementsEmptyState and then mapped separately to its text and to whether
 * it offers a retry. Every function here works only from its arguments and keeps no state.
 */
#include "apps/client/labels/portal_labels.h"

#include <QDateTime>

#include "apps/client/labels/formatters.h"

namespace orvanel {

QString announcementDate(Instant createdAt, QStringView languageCode, const QTimeZone& zone) {
    // Flooring keeps an instant before the epoch on the earlier millisecond.
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(createdAt.time_since_epoch());
    // The date is taken in the given zone, and its parts are written without zero padding.
    const QDate date = QDateTime::fromMSecsSinceEpoch(millis.count(), zone).date();
    const QString day = QString::number(date.day());
    const QString month = QString::number(date.month());
    const QString year = QString::number(date.year());
    // Example, for March 5 in the zone's local time: Chinese gives year/3/5, Spanish 5/3/year and
    // English 3/5/year. Any other code gets the English order.
    if (languageCode == u"zh") return year + u'/' + month + u'/' + day;
    if (languageCode == u"es") return day + u'/' + month + u'/' + year;
    return month + u'/' + day + u'/' + year;
}

AnnouncementsEmptyState announcementsEmptyState(bool loadingPortalData,
                                                const std::optional<std::string>& portalErrorCode) {
    // Loading wins over an error. Of the error codes, only "request_timeout" means a timeout; any
    // other, the empty string included, means unavailable.
    if (loadingPortalData) return AnnouncementsEmptyState::loading;
    if (!portalErrorCode) return AnnouncementsEmptyState::noAnnouncements;
    if (*portalErrorCode == "request_timeout") return AnnouncementsEmptyState::timedOut;
    return AnnouncementsEmptyState::unavailable;
}

MessageId announcementsEmptyText(AnnouncementsEmptyState state) {
    switch (state) {
        case AnnouncementsEmptyState::loading:
            return MessageId::Refreshing;
        case AnnouncementsEmptyState::noAnnouncements:
            return MessageId::NoAnnouncements;
        case AnnouncementsEmptyState::timedOut:
            return MessageId::PageTimedOutBody;
        case AnnouncementsEmptyState::unavailable:
            break;
    }
    // unavailable, and any value outside the listed cases, gets the unavailable text.
    return MessageId::PageUnavailableBody;
}

bool announcementsEmptyOffersRetry(AnnouncementsEmptyState state) {
    return state == AnnouncementsEmptyState::timedOut || state == AnnouncementsEmptyState::unavailable;
}

InviteStatTexts inviteStatTexts(const std::optional<InviteOverview>& overview) {
    if (!overview) {
        // U+2014, the em dash, is used for each of the three figures.
        const QString none(QChar(0x2014));
        return {none, none, none};
    }
    // Whole yuan and the two-digit cents apart, so every balance stays exact.
    const std::int64_t balance = overview->commissionBalance;
    const bool negative = balance < 0;
    // The negation is done in unsigned arithmetic, so even the smallest int64 has a magnitude: 0 −
    // 2^63 wraps to 2^63.
    const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(balance)
                                             : static_cast<std::uint64_t>(balance);
    const QString cents = QString::number(magnitude % 100).rightJustified(2, u'0');
    const QString amount = QStringLiteral("¥") + (negative ? QStringLiteral("-") : QString()) +
                           QString::number(magnitude / 100) + u'.' + cents;
    return {QString::number(overview->invitedUsers), QString::number(overview->commissionRate) + u'%',
            amount};
}

ProfileBanner profileBanner(const AppLocalizations& texts, const UserAccount& account, Instant now) {
    ProfileBanner banner;
    banner.hasPlan = account.hasPlan();
    if (banner.hasPlan) {
        banner.planName = QString::fromStdString(account.planName);
        // The traffic part uses formatTraffic, so 100 GiB reads "100.0 GB" after the label.
        banner.planTrafficChip =
            texts.text(MessageId::PlanTraffic) + u' ' + formatTraffic(account.totalBytes);
    }
    banner.renewText = texts.text(banner.hasPlan ? MessageId::RenewUpgrade : MessageId::PurchasePlan);
    // Whether renewal is suggested is decided by the account itself at the given instant.
    banner.renewWarning = account.renewalSuggestedAt(now);
    return banner;
}

std::string withdrawUri(const std::string& websiteUri) {
    // Without a '#', find returns npos and substr keeps the whole address, so "#/invite" is simply
    // appended. With one, "site/#/home" becomes "site/#/invite".
    return websiteUri.substr(0, websiteUri.find('#')) + "#/invite";
}

}  // namespace orvanel
