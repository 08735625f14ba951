#include "tools/standin_core/testing/local_http_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <stdexcept>

namespace orvanel::testing {

LocalHttpServer::LocalHttpServer(Answer answer) : _answer(std::move(answer)) {
    if (!_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the test HTTP server cannot listen");
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (auto* socket = _server.nextPendingConnection()) {
            // Parented to the server so a socket is deleted with it even when the client never
            // disconnects; a disconnect deletes it sooner through deleteLater.
            socket->setParent(this);
            // One buffer per connection, shared with the readyRead handler, so a head split over
            // several reads is joined before the search for its end.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                *buffer += socket->readAll();
                const auto end = buffer->indexOf("\r\n\r\n");
                if (end < 0 || buffer->isEmpty()) return;
                // The head is kept without its closing blank line, and the buffer is emptied, so
                // bytes after it (such as a body) are dropped.
                _lastRequestHead = buffer->left(end);
                buffer->clear();
                ++_requestCount;
                _serve(socket);
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString LocalHttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void LocalHttpServer::_serve(QTcpSocket* socket) {
    // Copied so that setAnswer during the body delay does not change a response already begun.
    const auto answer = _answer;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Scripted\r\n";
    head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    head += answer.extraHeaders;
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    // The pointer becomes null if the socket is deleted (after a disconnect) before the timer
    // fires, and the write is then skipped.
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(answer.bodyDelay, this, [guarded, body = answer.body] {
        if (!guarded) return;
        guarded->write(body);
        guarded->disconnectFromHost();
    });
}

}  // namespace orvanel::testing
