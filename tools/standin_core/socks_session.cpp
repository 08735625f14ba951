#include "tools/standin_core/socks_session.h"

#include <QHostAddress>
#include <QTimer>
#include <QtEndian>

#include "tools/standin_core/relay.h"

namespace orvanel::standin {
namespace {

constexpr char kVersion = 0x05;
constexpr char kNoAuthentication = 0x00;
constexpr char kNoAcceptableMethod = static_cast<char>(0xFF);
constexpr char kConnect = 0x01;
constexpr char kSucceeded = 0x00;
constexpr char kConnectionRefused = 0x05;
constexpr char kCommandNotSupported = 0x07;
constexpr char kAddressTypeNotSupported = 0x08;

}  // namespace

SocksSession::SocksSession(QTcpSocket* client, ForwardingOptions options)
    : _client(client), _options(options) {
    client->setParent(this);
    // Bytes sent while the destination connects wait in the socket, bounded like a relay's.
    client->setReadBufferSize(kRelayBufferBytes);
    connect(client, &QTcpSocket::readyRead, this, &SocksSession::_onReadyRead);
    connect(client, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    _onReadyRead();
}

void SocksSession::_onReadyRead() {
    // Bytes sent while the destination connects stay in the socket for the relay.
    if (_stage == Stage::connecting) return;
    _buffer += _client->readAll();
    if (_stage == Stage::greeting && !_readGreeting()) return;
    if (_stage == Stage::request) _readRequest();
}

bool SocksSession::_readGreeting() {
    if (_buffer.size() < 2) return false;
    if (_buffer[0] != kVersion) {
        _close();
        return false;
    }
    const auto methodCount = static_cast<unsigned char>(_buffer[1]);
    if (_buffer.size() < 2 + methodCount) return false;
    const auto methods = _buffer.mid(2, methodCount);
    _buffer.remove(0, 2 + methodCount);
    if (!methods.contains(kNoAuthentication)) {
        _client->write(QByteArray{} + kVersion + kNoAcceptableMethod);
        _close();
        return false;
    }
    _client->write(QByteArray{} + kVersion + kNoAuthentication);
    _stage = Stage::request;
    return true;
}

bool SocksSession::_readRequest() {
    if (_buffer.size() < 5) return false;
    if (_buffer[0] != kVersion) {
        _close();
        return false;
    }
    const char command = _buffer[1];
    const char addressType = _buffer[3];
    qsizetype addressLength = 0;
    qsizetype addressStart = 4;
    if (addressType == 0x01) {
        addressLength = 4;
    } else if (addressType == 0x04) {
        addressLength = 16;
    } else if (addressType == 0x03) {
        addressLength = static_cast<unsigned char>(_buffer[4]);
        addressStart = 5;
    } else {
        _reply(kAddressTypeNotSupported);
        _close();
        return false;
    }
    const auto total = addressStart + addressLength + 2;
    if (_buffer.size() < total) return false;
    if (command != kConnect) {
        _reply(kCommandNotSupported);
        _close();
        return false;
    }

    const auto address = _buffer.mid(addressStart, addressLength);
    QString host;
    if (addressType == 0x01) {
        host = QHostAddress(qFromBigEndian<quint32>(address.constData())).toString();
    } else if (addressType == 0x04) {
        host = QHostAddress(reinterpret_cast<const quint8*>(address.constData())).toString();
    } else {
        host = QString::fromUtf8(address);
    }
    const auto port = qFromBigEndian<quint16>(_buffer.constData() + addressStart + addressLength);
    const auto rest = _buffer.mid(total);
    _buffer.clear();
    _stage = Stage::connecting;

    auto* upstream = new QTcpSocket(this);
    connect(upstream, &QTcpSocket::connected, this, [this, upstream, rest] {
        _client->disconnect(this);
        upstream->disconnect(this);
        _reply(kSucceeded);
        Relay::start(_client, upstream, rest);
        deleteLater();
    });
    connect(upstream, &QTcpSocket::errorOccurred, this, [this, upstream] {
        if (upstream->state() == QAbstractSocket::ConnectedState) return;
        _reply(kConnectionRefused);
        _close();
    });
    QTimer::singleShot(_options.upstreamDelay, upstream,
                       [upstream, host, port] { upstream->connectToHost(host, port); });
    return true;
}

void SocksSession::_reply(char status) {
    // The bound address is not meaningful to the clients of a loopback proxy: 0.0.0.0:0.
    const char reply[] = {kVersion, status, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    _client->write(reply, sizeof reply);
}

void SocksSession::_close() {
    _client->disconnect(this);
    _client->disconnectFromHost();
    connect(_client, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    if (_client->state() == QAbstractSocket::UnconnectedState) deleteLater();
}

}  // namespace orvanel::standin
