#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <chrono>

namespace orvanel::testing {

struct HttpAnswer {
    int status = 204;
    QByteArray body;
    // The head goes out at once; the body after this pause.
    std::chrono::milliseconds bodyDelay{0};
    // Sent after the status line, each line ending in "\r\n".
    QByteArray extraHeaders;
};

// A plain HTTP server on 127.0.0.1 for tests of the stand-in core and its users: every
// request gets the scripted answer and the connection is closed after it.
class LocalHttpServer : public QObject {
    Q_OBJECT

public:
    using Answer = HttpAnswer;

    explicit LocalHttpServer(Answer answer = {});

    void setAnswer(Answer answer) { _answer = std::move(answer); }
    quint16 port() const { return _server.serverPort(); }
    // "http://127.0.0.1:<port>" followed by `path`.
    QString url(const QString& path = QStringLiteral("/generate_204")) const;
    int requestCount() const { return _requestCount; }
    // The head of the last request, as received.
    QByteArray lastRequestHead() const { return _lastRequestHead; }

private:
    void _serve(class QTcpSocket* socket);

    QTcpServer _server;
    Answer _answer;
    int _requestCount = 0;
    QByteArray _lastRequestHead;
};

}  // namespace orvanel::testing
