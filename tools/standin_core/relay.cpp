#include "tools/standin_core/relay.h"

#include "tools/standin_core/forwarding.h"

namespace orvanel::standin {

void Relay::start(QTcpSocket* client, QTcpSocket* upstream, const QByteArray& toUpstream) {
    auto* relay = new Relay(client, upstream);
    if (!toUpstream.isEmpty()) upstream->write(toUpstream);
    // Bytes that arrived before the relay took over would otherwise wait for the next read.
    relay->_pump(client, upstream);
    relay->_pump(upstream, client);
    if (client->state() != QAbstractSocket::ConnectedState) relay->_onClosed(client, upstream);
    if (upstream->state() != QAbstractSocket::ConnectedState) relay->_onClosed(upstream, client);
}

Relay::Relay(QTcpSocket* client, QTcpSocket* upstream) : _client(client), _upstream(upstream) {
    for (QTcpSocket* socket : {client, upstream}) {
        socket->setParent(this);
        socket->setReadBufferSize(kRelayBufferBytes);
    }
    connect(client, &QTcpSocket::readyRead, this, [this] { _pump(_client, _upstream); });
    connect(upstream, &QTcpSocket::readyRead, this, [this] { _pump(_upstream, _client); });
    // Room in one side's outgoing bytes lets the other side's waiting bytes move on.
    connect(upstream, &QTcpSocket::bytesWritten, this, [this] { _pump(_client, _upstream); });
    connect(client, &QTcpSocket::bytesWritten, this, [this] { _pump(_upstream, _client); });
    connect(client, &QTcpSocket::disconnected, this, [this] { _onClosed(_client, _upstream); });
    connect(upstream, &QTcpSocket::disconnected, this, [this] { _onClosed(_upstream, _client); });
}

void Relay::_pump(QTcpSocket* from, QTcpSocket* to) {
    if (to->state() != QAbstractSocket::ConnectedState) return;
    const qint64 room = kRelayBufferBytes - to->bytesToWrite();
    if (room <= 0) return;
    const auto bytes = from->read(room);
    if (!bytes.isEmpty()) to->write(bytes);
}

// What a closed side left in its read buffer (at most kRelayBufferBytes) goes out whole.
void Relay::_flush(QTcpSocket* from, QTcpSocket* to) {
    const auto bytes = from->readAll();
    if (!bytes.isEmpty() && to->state() == QAbstractSocket::ConnectedState) to->write(bytes);
}

void Relay::_onClosed(QTcpSocket* closed, QTcpSocket* other) {
    if (_finished) return;
    _flush(closed, other);
    if (other->state() == QAbstractSocket::UnconnectedState) {
        _finished = true;
        deleteLater();
        return;
    }
    // Writes what is still pending, then closes; its own "disconnected" finishes the relay.
    other->disconnectFromHost();
}

}  // namespace orvanel::standin
