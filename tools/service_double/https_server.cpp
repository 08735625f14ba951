/*
 * Serves the double's routes over TLS on the loopback interface, one request per connection. For
 * each accepted socket, HttpsServer creates a self-deleting Connection. The Connection buffers
 * input up to the blank line that ends the headers, parses the request line and headers, waits for
 * the body that Content-Length announces, and records the request in DoubleState. The answer comes
 * from the first of a pending fault, a scripted route or the RouteTable. It is then written whole,
 * slowly, endlessly or cut short, or nothing is written, or the connection is aborted, as its
 * Delivery says.
 */
#include "tools/service_double/https_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <cctype>

namespace orvanel::service_double {
namespace {

// Limits on buffered input: 64 KiB before the blank line ends the headers, and 8 MiB of declared
// body.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 8 * 1024 * 1024;

// A status without a listed phrase still goes out with its number and the word Status.
const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 307:
            return "Temporary Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Header names are stored in lower case, so lookups do not depend on how the client spelled them.
// The unsigned char cast keeps tolower defined for bytes above 127.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return text;
}

// One accepted connection: reads one request, answers it, closes.
class Connection final : public QObject {
public:
    // The socket becomes the Connection's child and is deleted with it. The Connection has no
    // parent and lives until _finish schedules its deletion.
    Connection(QSslSocket* socket, const RouteTable& routes, DoubleState& state, QString baseUrl)
        : _socket(socket), _routes(routes), _state(state), _baseUrl(std::move(baseUrl)) {
        socket->setParent(this);
        connect(socket, &QSslSocket::readyRead, this, [this] { _onReadyRead(); });
        connect(socket, &QSslSocket::disconnected, this, [this] { _finish(); });
        connect(socket, &QSslSocket::errorOccurred, this,
                [this](QAbstractSocket::SocketError) { _finish(); });
    }

private:
    // Stops the timer first, so slow or endless ticks do not write to a closing socket. _closed
    // keeps deleteLater from being scheduled twice when both an error and a disconnect arrive.
    void _finish() {
        if (_timer) _timer->stop();
        if (_closed) return;
        _closed = true;
        deleteLater();
    }

    void _onReadyRead() {
        // Only one request per connection is answered; later bytes are read and thrown away so
        // they do not pile up.
        if (_answered) {
            _socket->readAll();
            return;
        }
        _buffer += _socket->readAll();
        const qsizetype headerEnd = _buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            // Until the blank line arrives the buffer keeps growing; once it passes 64 KiB, 431 is
            // sent.
            if (_buffer.size() > kMaxHeaderBytes) _answer(DoubleResponse::text(431, "header too large"));
            return;
        }
        DoubleRequest request;
        // Lines split on LF keep their trailing CR, which trimmed removes. The request line must
        // have exactly three space-separated parts, as in GET /a?b=1 HTTP/1.1.
        const QList<QByteArray> lines = _buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3) {
            _answer(DoubleResponse::text(400, "malformed request line"));
            return;
        }
        request.method = requestLine[0].toStdString();
        const QByteArray target = requestLine[1];
        const qsizetype question = target.indexOf('?');
        // The target splits at the first question mark: /a?b=1 gives path /a and query b=1, and /a
        // gives an empty query.
        request.path = (question < 0 ? target : target.left(question)).toStdString();
        request.query = question < 0 ? std::string() : target.mid(question + 1).toStdString();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Lines with no colon or with a leading colon are skipped, and a repeated header keeps
            // its last value.
            if (colon <= 0) continue;
            request.headers[lower(lines[i].left(colon).trimmed().toStdString())] =
                lines[i].mid(colon + 1).trimmed().toStdString();
        }
        bool lengthOk = true;
        const qsizetype length =
            QByteArray::fromStdString(request.header("content-length")).toLongLong(&lengthOk);
        // No Content-Length means an empty body. A value that does not parse as a number becomes
        // -1, so it gets 413, as does any length above 8 MiB.
        const qsizetype bodyLength = request.headers.count("content-length") ? (lengthOk ? length : -1) : 0;
        if (bodyLength < 0 || bodyLength > kMaxBodyBytes) {
            _answer(DoubleResponse::text(413, "body too large or malformed length"));
            return;
        }
        // If the whole body has not arrived yet, return; the next readyRead parses the full buffer
        // again. Bytes beyond the declared length are ignored.
        if (_buffer.size() - (headerEnd + 4) < bodyLength) return;
        request.body = _buffer.mid(headerEnd + 4, bodyLength).toStdString();
        request.baseUrl = _baseUrl.toStdString();

        // Every parsed request is logged before its answer is chosen, faulted ones included.
        _state.record(request);
        if (auto fault = _state.takeFault(request.method, request.path)) {
            _answer(*fault);
        } else if (auto fixed = _state.scriptedRoute(request.method, request.path)) {
            _answer(*fixed);
        } else {
            _answer(_routes.dispatch(request));
        }
    }

    void _answer(const DoubleResponse& response) {
        _answered = true;
        // Kept as a member because the timer callbacks below read it after this call returns.
        _response = response;
        // drop closes the connection at once with nothing written. silent writes nothing and
        // leaves the connection open until the client gives up.
        if (response.delivery == Delivery::drop) {
            _socket->abort();
            return;
        }
        if (response.delivery == Delivery::silent) return;

        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers)
            head += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
        // An endless body has no length, so it uses chunked encoding. Every other delivery
        // declares the full body length, so a cut answer arrives short of what the client was
        // told.
        if (response.delivery == Delivery::endless) {
            head += "Transfer-Encoding: chunked\r\n";
        } else {
            head += "Content-Length: " + QByteArray::number(qsizetype(response.body.size())) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";

        switch (response.delivery) {
            // disconnectFromHost closes only after the pending data has been written.
            case Delivery::whole:
                _socket->write(head + QByteArray::fromStdString(response.body));
                _socket->disconnectFromHost();
                break;
            // With a 10-byte body and the default cut of 5, five bytes follow the head. The timer
            // checks every 5 ms and aborts only once both the plain and the encrypted write
            // buffers are empty.
            case Delivery::cut:
                _socket->write(head + QByteArray::fromStdString(response.body.substr(
                                          0, std::min(response.cutAfterBytes, response.body.size()))));
                _startTimer(5, [this] {
                    // Drop the connection once the part is on the wire, without a TLS close.
                    if (_socket->bytesToWrite() == 0 && _socket->encryptedBytesToWrite() == 0) {
                        _timer->stop();
                        _socket->abort();
                    }
                });
                break;
            // Each tick sends up to chunkBytes more: a 10-byte body with chunkBytes 4 goes out as
            // 4, 4 and 2 bytes, then the connection closes. An empty body closes on the first
            // tick.
            case Delivery::slow:
                _socket->write(head);
                _startTimer(response.intervalMs, [this] {
                    const std::size_t n = std::min(_response.chunkBytes, _response.body.size() - _sent);
                    _socket->write(QByteArray::fromStdString(_response.body.substr(_sent, n)));
                    _sent += n;
                    if (_sent >= _response.body.size()) {
                        _timer->stop();
                        _socket->disconnectFromHost();
                    }
                });
                break;
            case Delivery::endless:
                _socket->write(head);
                // Each tick writes one chunk of chunkBytes 'x' bytes after its size in hex, so 16
                // bytes come under a size line of 10. The stream never ends, so only the client's
                // disconnect stops the timer.
                _startTimer(response.intervalMs, [this] {
                    const QByteArray chunk(qsizetype(_response.chunkBytes), 'x');
                    _socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
                });
                break;
            case Delivery::silent:
            case Delivery::drop:
                break;
        }
    }

    // Deliveries that need no timer leave _timer null, which _finish checks. The timer is a child
    // of the Connection and is deleted with it.
    template <class Tick>
    void _startTimer(int intervalMs, Tick tick) {
        _timer = new QTimer(this);
        connect(_timer, &QTimer::timeout, this, tick);
        _timer->start(intervalMs);
    }

    QSslSocket* _socket;
    const RouteTable& _routes;
    DoubleState& _state;
    QString _baseUrl;
    QByteArray _buffer;
    bool _answered = false;
    bool _closed = false;
    DoubleResponse _response;
    std::size_t _sent = 0;
    QPointer<QTimer> _timer;
};

}  // namespace

HttpsServer::HttpsServer(QSslCertificate certificate, QSslKey key, const RouteTable& routes,
                         DoubleState& state, QObject* parent)
    : QTcpServer(parent),
      _certificate(std::move(certificate)),
      _key(std::move(key)),
      _routes(routes),
      _state(state) {}

bool HttpsServer::start(quint16 port) {
    return listen(QHostAddress::LocalHost, port);
}

void HttpsServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket;
    // Takes over the accepted descriptor; if that fails, the socket is deleted and nothing is
    // answered.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(_certificate);
    socket->setPrivateKey(_key);
    // No client certificate is requested.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    // The Connection connects its handlers before the handshake starts, so it gets any early error
    // or data. From here on it owns itself and the socket, and the base URL it records carries
    // this server's own port.
    new Connection(socket, _routes, _state, QStringLiteral("https://127.0.0.1:%1").arg(serverPort()));
    socket->startServerEncryption();
}

}  // namespace orvanel::service_double
