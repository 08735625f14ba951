/*
 * Turns a byte count into a megabyte or gigabyte figure, and an account's expiry into a date or a
 * fixed message. Both use integer or UTC arithmetic only, so the result does not depend on the
 * machine's locale or zone.
 */
#include "apps/client/labels/formatters.h"

#include <QDateTime>
#include <QTimeZone>

namespace orvanel {

namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

}  // namespace

QString formatTraffic(std::int64_t bytes) {
    if (bytes < 1) return QStringLiteral("0 MB");
    // Adds half a MiB before shifting, so halves round up. 1.5 MiB becomes 2 MB, and GiB − 1 byte
    // rounds to "1024 MB" because the switch to GB happens only at a full GiB.
    if (bytes < kGiB) return QString::number((bytes + kMiB / 2) >> 20) + QStringLiteral(" MB");
    // Tenths of a GiB from the whole and the remainder apart: bytes * 10 would overflow.
    const std::int64_t tenths = (bytes >> 30) * 10 + (((bytes % kGiB) * 10 + kGiB / 2) >> 30);
    // Example: GiB + GiB/2 gives 1·10 + ((GiB/2·10 + GiB/2) >> 30) = 10 + 5 = 15 tenths, shown as
    // "1.5 GB".
    return QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10) +
           QStringLiteral(" GB");
}

QString formatExpiry(const AppLocalizations& texts, const UserAccount& account, Instant now) {
    if (!account.expiresAt) return texts.text(MessageId::NoExpiry);
    // Written as !(now < expiry), so the exact instant of expiry already counts as expired.
    if (!(now < *account.expiresAt)) return texts.text(MessageId::Expired);
    // Flooring, not truncating, keeps an instant before the epoch on the earlier millisecond and
    // so on the right date.
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(account.expiresAt->time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(millis.count(), QTimeZone::utc())
        .date()
        .toString(QStringLiteral("yyyy-MM-dd"));
}

}  // namespace orvanel
