#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <string>

namespace orvanel::testing {

// What the server does once a request (head and body) has come in.
struct ScriptedAnswer {
    // Written as it is: status line, headers and body, malformed on purpose or not.
    QByteArray bytes;
    // When not empty: written again and again after `bytes` until the client goes away.
    QByteArray repeated;
    // Once `bytes` are on the wire, reset the connection (TCP RST) instead of closing it.
    bool reset = false;
};

// A TLS server on 127.0.0.1 with a certificate from a test authority made at start. It
// answers every request with the same scripted bytes, then closes the connection, and
// counts the requests that reached it, so that a test sees every request a client sent.
class ScriptedTlsServer final : public QObject {
public:
    ScriptedTlsServer();

    void setAnswer(ScriptedAnswer answer) { _answer = std::move(answer); }
    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "/") const;
    // The PEM of the authority that signed the server's certificate.
    const std::string& authorityPem() const { return _authorityPem; }
    int requestCount() const { return _requestCount; }

private:
    void _serve(qintptr descriptor);

    class Listener final : public QTcpServer {
    public:
        explicit Listener(ScriptedTlsServer& owner) : _owner(owner) {}

    protected:
        void incomingConnection(qintptr descriptor) override { _owner._serve(descriptor); }

    private:
        ScriptedTlsServer& _owner;
    };

    Listener _listener{*this};
    std::string _authorityPem;
    QByteArray _certificatePem;
    QByteArray _keyPem;
    ScriptedAnswer _answer;
    int _requestCount = 0;
};

}  // namespace orvanel::testing
