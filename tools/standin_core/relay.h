#pragma once

#include <QObject>
#include <QTcpSocket>

namespace orvanel::standin {

// Copies bytes both ways between two connected sockets until either side closes; then
// closes the other once its pending bytes are written, and deletes itself and both sockets.
// Each direction holds at most kRelayBufferBytes read and as many not yet written: while the
// receiving side's outgoing bytes are at that mark, the sending side is not read.
class Relay : public QObject {
    Q_OBJECT

public:
    // Takes ownership of both sockets. `toUpstream` is written to the upstream socket first:
    // bytes the client sent before the relay began.
    static void start(QTcpSocket* client, QTcpSocket* upstream, const QByteArray& toUpstream);

private:
    Relay(QTcpSocket* client, QTcpSocket* upstream);
    void _pump(QTcpSocket* from, QTcpSocket* to);
    void _flush(QTcpSocket* from, QTcpSocket* to);
    void _onClosed(QTcpSocket* closed, QTcpSocket* other);

    QTcpSocket* _client;
    QTcpSocket* _upstream;
    bool _finished = false;
};

}  // namespace orvanel::standin
