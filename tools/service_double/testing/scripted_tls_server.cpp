/*
 * Runs a loopback TLS server for tests that answers each request with scripted bytes. Each
 * accepted descriptor becomes a QSslSocket parented to the server. Per-connection state, the bytes
 * received and whether the answer went out, is kept in shared pointers captured by the socket's
 * slots. The readyRead slot waits for a complete head and Content-Length body, then writes the
 * answer. It then closes the connection, keeps topping up the repeated part, or resets once the
 * bytes drain.
 */
#include "tools/service_double/testing/scripted_tls_server.h"

#include <sys/socket.h>

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <stdexcept>

#include "tools/service_double/test_authority.h"

namespace orvanel::testing {
namespace {

// Keeps this much queued on an endless answer; enough to never let the socket go idle.
constexpr qint64 kQueuedBytes = 256 * 1024;

// The length of the request's body, from its head ("content-length", any case); 0 when absent.
qsizetype bodyLength(const QByteArray& head) {
    // The lower-cased search matches the header in any letter case. The head passed in keeps its
    // last CRLF, so for "…\r\nContent-Length: 12\r\n" start lands after the colon and the value
    // trims to 12.
    const QByteArray lower = head.toLower();
    const qsizetype at = lower.indexOf("\r\ncontent-length:");
    if (at < 0) return 0;
    const qsizetype start = at + qsizetype(sizeof("\r\ncontent-length:")) - 1;
    const qsizetype end = lower.indexOf("\r\n", start);
    return lower.mid(start, end < 0 ? -1 : end - start).trimmed().toLongLong();
}

}  // namespace

ScriptedTlsServer::ScriptedTlsServer() {
    // A fresh authority per server, so authorityPem is the one certificate a test client must
    // trust.
    const auto authority = service_double::makeTestAuthority("Orvanel scripted server CA");
    _authorityPem = authority.authority.certificatePem;
    _certificatePem = QByteArray::fromStdString(authority.server.certificatePem);
    _keyPem = QByteArray::fromStdString(authority.server.privateKeyPem);
    // Port 0 lets the system pick a free port, which url reads back.
    if (!_listener.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the scripted server cannot listen");
}

std::string ScriptedTlsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(_listener.serverPort()) + path;
}

void ScriptedTlsServer::_serve(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        socket->deleteLater();
        return;
    }
    socket->setLocalCertificate(QSslCertificate(_certificatePem, QSsl::Pem));
    socket->setPrivateKey(QSslKey(_keyPem, QSsl::Ec, QSsl::Pem));
    auto received = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    // Refills while less than kQueuedBytes waits in the plain and encrypted buffers, so an endless
    // answer never runs dry nor grows without bound.
    const auto topUp = [this, socket, answered] {
        if (!*answered || _answer.repeated.isEmpty()) return;
        while (socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() + socket->encryptedBytesToWrite() < kQueuedBytes)
            socket->write(_answer.repeated);
    };
    connect(socket, &QSslSocket::readyRead, this, [this, socket, received, answered, topUp] {
        if (*answered) {
            // After the answer, further input is read and discarded.
            socket->readAll();
            return;
        }
        *received += socket->readAll();
        const qsizetype headEnd = received->indexOf("\r\n\r\n");
        // Waits for headEnd + 4 + body length bytes. A head ending at 100 with Content-Length 12
        // needs 116.
        if (headEnd < 0 || received->size() < headEnd + 4 + bodyLength(received->left(headEnd + 2))) return;
        *answered = true;
        ++_requestCount;
        socket->write(_answer.bytes);
        // With reset set, the encryptedBytesWritten slot below aborts once the write has drained.
        if (_answer.reset) return;
        if (_answer.repeated.isEmpty()) {
            socket->disconnectFromHost();
        } else {
            topUp();
        }
    });
    connect(socket, &QSslSocket::encryptedBytesWritten, this, topUp);
    connect(socket, &QSslSocket::encryptedBytesWritten, this, [this, socket, answered] {
        // Acts only after every plain and encrypted byte has left the socket, so the client gets
        // the whole answer before the reset.
        if (!*answered || !_answer.reset || socket->bytesToWrite() + socket->encryptedBytesToWrite() > 0)
            return;
        // A zero linger time turns the close into a reset.
        const linger immediately{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediately,
                     sizeof immediately);
        socket->abort();
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::errorOccurred, socket, [socket](QAbstractSocket::SocketError) {
        socket->abort();
        socket->deleteLater();
    });
    // The handshake starts last, after every slot is connected.
    socket->startServerEncryption();
}

}  // namespace orvanel::testing
