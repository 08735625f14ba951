#pragma once

#include <QString>
#include <QStringView>
#include <QTimeZone>
#include <optional>
#include <string>

#include "apps/client/l10n/app_localizations.h"
#include "core/app_core/model.h"

namespace orvanel {

// An announcement's creation time as a short numeric date in the zone's local time: "M/d/yyyy"
// in English, "d/M/yyyy" in Spanish, "yyyy/M/d" in Chinese. QLocale's short formats carry a
// two-digit year, so the patterns are our own.
QString announcementDate(Instant createdAt, QStringView languageCode,
                         const QTimeZone& zone = QTimeZone::systemTimeZone());

// What the announcements page shows instead of an empty list, the first that holds.
enum class AnnouncementsEmptyState { loading, noAnnouncements, timedOut, unavailable };
AnnouncementsEmptyState announcementsEmptyState(bool loadingPortalData,
                                                const std::optional<std::string>& portalErrorCode);
// The panel's text; the two failures also offer "Support link" and "Reload".
MessageId announcementsEmptyText(AnnouncementsEmptyState state);
bool announcementsEmptyOffersRetry(AnnouncementsEmptyState state);

// The invite hub's three figures; "—" each before the first overview.
struct InviteStatTexts {
    QString invitedUsers;
    QString commissionRate;
    QString commissionAmount;
};
InviteStatTexts inviteStatTexts(const std::optional<InviteOverview>& overview);

// The account banner of the profile page.
struct ProfileBanner {
    bool hasPlan = false;
    QString planName;
    // "Plan traffic 100.0 GB"; empty without a plan.
    QString planTrafficChip;
    // "Renew / Upgrade" with a plan, else "Purchase plan".
    QString renewText;
    // The renew button in the warning colour instead of the primary one.
    bool renewWarning = false;
};
ProfileBanner profileBanner(const AppLocalizations& texts, const UserAccount& account, Instant now);

// The portal's withdrawal page: the website address with its fragment replaced by "/invite".
std::string withdrawUri(const std::string& websiteUri);

}  // namespace orvanel
