#include "tools/standin_core/relay.h"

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
    client->setParent(this);
    upstream->setParent(this);
    connect(client, &QTcpSocket::readyRead, this, [this] { _pump(_client, _upstream); });
    connect(upstream, &QTcpSocket::readyRead, this, [this] { _pump(_upstream, _client); });
    connect(client, &QTcpSocket::disconnected, this, [this] { _onClosed(_client, _upstream); });
    connect(upstream, &QTcpSocket::disconnected, this, [this] { _onClosed(_upstream, _client); });
}

void Relay::_pump(QTcpSocket* from, QTcpSocket* to) {
    const auto bytes = from->readAll();
    if (!bytes.isEmpty() && to->state() == QAbstractSocket::ConnectedState) to->write(bytes);
}

void Relay::_onClosed(QTcpSocket* closed, QTcpSocket* other) {
    if (_finished) return;
    _pump(closed, other);
    if (other->state() == QAbstractSocket::UnconnectedState) {
        _finished = true;
        deleteLater();
        return;
    }
    // Writes what is still pending, then closes; its own "disconnected" finishes the relay.
    other->disconnectFromHost();
}

}  // namespace orvanel::standin
