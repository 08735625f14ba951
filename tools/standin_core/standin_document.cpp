#include "tools/standin_core/standin_document.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace orvanel::standin {

std::optional<StandinDocument> readStandinDocument(const QByteArray& text, QString& error) {
    QJsonParseError parseError{};
    const auto document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = QStringLiteral("the configuration is not a JSON object");
        return std::nullopt;
    }
    const auto inbounds = document.object().value(QStringLiteral("inbounds"));
    if (!inbounds.isArray()) {
        error = QStringLiteral("the configuration has no \"inbounds\" list");
        return std::nullopt;
    }
    StandinDocument result;
    for (const auto& entry : inbounds.toArray()) {
        const auto inbound = entry.toObject();
        const auto protocol = inbound.value(QStringLiteral("protocol")).toString();
        Inbound parsed;
        if (protocol == QLatin1String("http")) {
            parsed.protocol = InboundProtocol::http;
        } else if (protocol == QLatin1String("socks")) {
            parsed.protocol = InboundProtocol::socks;
        } else if (protocol == QLatin1String("tun") && !result.tun) {
            const auto settings = inbound.value(QStringLiteral("settings")).toObject();
            TunInbound tun;
            tun.name = settings.value(QStringLiteral("name")).toString();
            tun.gateway = settings.value(QStringLiteral("gateway")).toArray().at(0).toString();
            result.tun = tun;
            continue;
        } else {
            continue;
        }
        parsed.tag = inbound.value(QStringLiteral("tag")).toString();
        const auto port = inbound.value(QStringLiteral("port"));
        const double portNumber = port.toDouble(-1);
        if (!port.isDouble() || portNumber < 1 || portNumber > 65535 ||
            portNumber != static_cast<int>(portNumber)) {
            error = QStringLiteral("inbound \"%1\" has no valid port").arg(parsed.tag);
            return std::nullopt;
        }
        parsed.port = static_cast<quint16>(portNumber);
        const auto listen = inbound.value(QStringLiteral("listen"));
        parsed.listen =
            listen.isUndefined() ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(listen.toString());
        if (parsed.listen.isNull() || !parsed.listen.isLoopback()) {
            error = QStringLiteral("inbound \"%1\" must listen on a loopback address").arg(parsed.tag);
            return std::nullopt;
        }
        result.inbounds.push_back(parsed);
    }
    return result;
}

}  // namespace orvanel::standin
