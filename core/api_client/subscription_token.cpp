#include "core/api_client/subscription_token.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace orvanel {

std::optional<std::string> subscriptionTokenOf(std::string_view address) {
    // The input is read as already encoded; an invalid URL gives nothing.
    const QUrl url = QUrl::fromEncoded(QByteArray(address.data(), qsizetype(address.size())));
    if (!url.isValid()) return std::nullopt;
    // The query is taken encoded and the value then fully decoded, so "%20" becomes a space before
    // trimming.
    const QString fromQuery = QUrlQuery(url.query(QUrl::FullyEncoded))
                                  .queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded)
                                  .trimmed();
    if (!fromQuery.isEmpty()) return fromQuery.toStdString();

    // Split the encoded path, then decode each segment: an escaped "/" stays inside its segment.
    const QStringList segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Updated on every match, so the last "subscribe" wins: "/subscribe/subscribe/t" gives "t".
    // Empty segments are skipped, so "/subscribe//t" also gives "t".
    qsizetype last = -1;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (QUrl::fromPercentEncoding(segments[i].toLatin1()) == QStringLiteral("subscribe")) last = i;
    }
    if (last < 0 || last + 1 >= segments.size()) return std::nullopt;
    const QString fromPath = QUrl::fromPercentEncoding(segments[last + 1].toLatin1()).trimmed();
    if (fromPath.isEmpty()) return std::nullopt;
    return fromPath.toStdString();
}

}  // namespace orvanel
