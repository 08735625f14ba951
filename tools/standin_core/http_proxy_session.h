#pragma once

#include <QObject>
#include <QTcpSocket>

#include "tools/standin_core/forwarding.h"

namespace orvanel::standin {

// One client of an HTTP inbound: a CONNECT tunnel, or one absolute-form request that is
// sent on to its origin in origin form with "Connection: close", after which the bytes
// are relayed as they come.
class HttpProxySession : public QObject {
    Q_OBJECT

public:
    HttpProxySession(QTcpSocket* client, ForwardingOptions options);

private:
    void _onReadyRead();
    void _handleHead(const QByteArray& head, const QByteArray& rest);
    void _connectUpstream(const HostPort& target, QByteArray firstBytes, bool tunnel);
    void _refuse(const QByteArray& statusLine);

    QTcpSocket* _client;
    ForwardingOptions _options;
    QByteArray _buffer;
    bool _headDone = false;
};

}  // namespace orvanel::standin
