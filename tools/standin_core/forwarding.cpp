#include "tools/standin_core/forwarding.h"

namespace orvanel::standin {

std::optional<HostPort> parseHostPort(const QByteArray& text, std::optional<quint16> defaultPort) {
    QByteArray host;
    QByteArray portText;
    if (text.startsWith('[')) {
        const auto close = text.indexOf(']');
        if (close < 0) return std::nullopt;
        host = text.mid(1, close - 1);
        const auto rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(':')) return std::nullopt;
            portText = rest.mid(1);
        }
    } else {
        const auto colon = text.lastIndexOf(':');
        host = colon < 0 ? text : text.left(colon);
        if (colon >= 0) portText = text.mid(colon + 1);
    }
    if (host.isEmpty()) return std::nullopt;
    HostPort result{QString::fromUtf8(host), 0};
    if (portText.isEmpty()) {
        if (!defaultPort) return std::nullopt;
        result.port = *defaultPort;
        return result;
    }
    bool ok = false;
    const auto port = portText.toUInt(&ok);
    if (!ok || port == 0 || port > 65535) return std::nullopt;
    result.port = static_cast<quint16>(port);
    return result;
}

}  // namespace orvanel::standin
