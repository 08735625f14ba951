#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <optional>
#include <vector>

namespace orvanel::standin {

enum class InboundProtocol { http, socks };

struct Inbound {
    QString tag;
    QHostAddress listen;
    quint16 port = 0;
    InboundProtocol protocol = InboundProtocol::http;
};

// What the stand-in takes from a configuration document: its HTTP and SOCKS inbounds.
// Inbounds of other protocols (a TUN inbound, for instance) are skipped.
struct StandinDocument {
    std::vector<Inbound> inbounds;
};

// Reads the document; on refusal gives nothing and puts the reason in `error`. The document
// must be a JSON object with an "inbounds" list; every HTTP or SOCKS inbound needs a port
// of 1 to 65535 and may listen on a loopback address only (the stand-in never serves
// other hosts). An inbound without "listen" listens on 127.0.0.1.
std::optional<StandinDocument> readStandinDocument(const QByteArray& text, QString& error);

}  // namespace orvanel::standin
