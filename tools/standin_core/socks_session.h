#pragma once

#include <QObject>
#include <QTcpSocket>

#include "tools/standin_core/forwarding.h"

namespace orvanel::standin {

// One client of a SOCKS5 inbound: no authentication, the CONNECT command only (IPv4, IPv6
// or a domain name), then a relay to the destination.
class SocksSession : public QObject {
    Q_OBJECT

public:
    SocksSession(QTcpSocket* client, ForwardingOptions options);

private:
    enum class Stage { greeting, request, connecting };

    void _onReadyRead();
    bool _readGreeting();
    bool _readRequest();
    void _reply(char status);
    void _close();

    QTcpSocket* _client;
    ForwardingOptions _options;
    QByteArray _buffer;
    Stage _stage = Stage::greeting;
};

}  // namespace orvanel::standin
