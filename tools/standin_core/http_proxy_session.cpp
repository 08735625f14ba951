#include "tools/standin_core/http_proxy_session.h"

#include <QTimer>

#include "tools/standin_core/relay.h"

namespace orvanel::standin {
namespace {

constexpr qsizetype kMaxHead = 64 * 1024;

bool isHopByHop(const QByteArray& name) {
    const auto lower = name.trimmed().toLower();
    return lower == "connection" || lower == "proxy-connection" || lower == "keep-alive" ||
           lower == "proxy-authorization";
}

}  // namespace

HttpProxySession::HttpProxySession(QTcpSocket* client, ForwardingOptions options)
    : _client(client), _options(options) {
    client->setParent(this);
    // Bytes sent while the destination connects wait in the socket, bounded like a relay's.
    client->setReadBufferSize(kRelayBufferBytes);
    connect(client, &QTcpSocket::readyRead, this, &HttpProxySession::_onReadyRead);
    connect(client, &QTcpSocket::disconnected, this, [this] {
        if (!_headDone) deleteLater();
    });
    _onReadyRead();
}

void HttpProxySession::_onReadyRead() {
    if (_headDone) return;
    _buffer += _client->readAll();
    const auto end = _buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (_buffer.size() > kMaxHead) _refuse("HTTP/1.1 431 Request Header Fields Too Large");
        return;
    }
    _headDone = true;
    _handleHead(_buffer.left(end), _buffer.mid(end + 4));
}

void HttpProxySession::_handleHead(const QByteArray& head, const QByteArray& rest) {
    auto lines = head.split('\n');
    for (auto& line : lines) {
        if (line.endsWith('\r')) line.chop(1);
    }
    const auto requestLine = lines.front().split(' ');
    if (requestLine.size() != 3) return _refuse("HTTP/1.1 400 Bad Request");
    const auto& method = requestLine[0];
    const auto& target = requestLine[1];
    const auto& version = requestLine[2];

    if (method == "CONNECT") {
        const auto hostPort = parseHostPort(target);
        if (!hostPort) return _refuse("HTTP/1.1 400 Bad Request");
        return _connectUpstream(*hostPort, rest, true);
    }

    if (!target.toLower().startsWith("http://")) return _refuse("HTTP/1.1 400 Bad Request");
    const auto afterScheme = target.mid(7);
    auto authorityEnd = afterScheme.size();
    for (const char stop : {'/', '?', '#'}) {
        const auto at = afterScheme.indexOf(stop);
        if (at >= 0 && at < authorityEnd) authorityEnd = at;
    }
    const auto hostPort = parseHostPort(afterScheme.left(authorityEnd), 80);
    if (!hostPort) return _refuse("HTTP/1.1 400 Bad Request");
    auto originForm = afterScheme.mid(authorityEnd);
    const auto fragment = originForm.indexOf('#');
    if (fragment >= 0) originForm.truncate(fragment);
    if (!originForm.startsWith('/')) originForm.prepend('/');

    QByteArray forwarded = method + ' ' + originForm + ' ' + version + "\r\n";
    bool hasHost = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].indexOf(':');
        const auto name = colon < 0 ? lines[i] : lines[i].left(colon);
        if (isHopByHop(name)) continue;
        if (name.trimmed().toLower() == "host") hasHost = true;
        forwarded += lines[i] + "\r\n";
    }
    if (!hasHost) forwarded += "Host: " + afterScheme.left(authorityEnd) + "\r\n";
    // One request per connection keeps the relay a plain byte pipe.
    forwarded += "Connection: close\r\nVia: 1.1 orvanel-standin\r\n\r\n";
    _connectUpstream(*hostPort, forwarded + rest, false);
}

void HttpProxySession::_connectUpstream(const HostPort& target, QByteArray firstBytes, bool tunnel) {
    auto* upstream = new QTcpSocket(this);
    connect(upstream, &QTcpSocket::connected, this, [this, upstream, firstBytes, tunnel] {
        _client->disconnect(this);
        upstream->disconnect(this);
        if (tunnel) _client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        Relay::start(_client, upstream, firstBytes);
        deleteLater();
    });
    connect(upstream, &QTcpSocket::errorOccurred, this, [this, upstream] {
        if (upstream->state() == QAbstractSocket::ConnectedState) return;
        _refuse("HTTP/1.1 502 Bad Gateway");
    });
    connect(_client, &QTcpSocket::disconnected, this, [this, upstream] {
        upstream->abort();
        deleteLater();
    });
    QTimer::singleShot(_options.upstreamDelay, upstream,
                       [upstream, target] { upstream->connectToHost(target.host, target.port); });
}

void HttpProxySession::_refuse(const QByteArray& statusLine) {
    _client->disconnect(this);
    _client->write(statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    _client->disconnectFromHost();
    // The socket is a child of the session: keep it until its pending answer is out.
    connect(_client, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    if (_client->state() == QAbstractSocket::UnconnectedState) deleteLater();
}

}  // namespace orvanel::standin
