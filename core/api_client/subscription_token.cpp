#include "core/api_client/subscription_token.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace orvanel {

std::optional<std::string> subscriptionTokenOf(std::string_view address) {
    const QUrl url = QUrl::fromEncoded(QByteArray(address.data(), qsizetype(address.size())));
    if (!url.isValid()) return std::nullopt;
    const QString fromQuery = QUrlQuery(url.query(QUrl::FullyEncoded))
                                  .queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded)
                                  .trimmed();
    if (!fromQuery.isEmpty()) return fromQuery.toStdString();

    const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const qsizetype last = segments.lastIndexOf(QStringLiteral("subscribe"));
    if (last < 0 || last + 1 >= segments.size()) return std::nullopt;
    const QString fromPath = segments[last + 1].trimmed();
    if (fromPath.isEmpty()) return std::nullopt;
    return fromPath.toStdString();
}

}  // namespace orvanel
