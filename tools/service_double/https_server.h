#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include "tools/service_double/double_state.h"
#include "tools/service_double/route_table.h"

namespace orvanel::service_double {

// An HTTPS/1.1 server on 127.0.0.1: one request per connection ("Connection: close"),
// each answered by the state's fault for its path, else a fixed route, else the route
// table, and delivered as the answer's Delivery says.
class HttpsServer final : public QTcpServer {
public:
    HttpsServer(QSslCertificate certificate, QSslKey key, const RouteTable& routes, DoubleState& state,
                QObject* parent = nullptr);

    // Listens on 127.0.0.1 at `port` (0: any free port).
    bool start(quint16 port);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSslCertificate _certificate;
    QSslKey _key;
    const RouteTable& _routes;
    DoubleState& _state;
};

}  // namespace orvanel::service_double
