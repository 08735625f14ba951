// The local service double: the panel API over HTTPS on 127.0.0.1, with a certificate
// authority made at start, scripted accounts and scripted faults. See README.md.
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>
#include <cstdio>
#include <exception>
#include <string>

#include "tools/service_double/double_state.h"
#include "tools/service_double/https_server.h"
#include "tools/service_double/route_modules.h"
#include "tools/service_double/test_authority.h"

using namespace orvanel::service_double;

namespace {

// Writes one JSON object per line on standard output, with no indentation; invalid UTF-8 is
// replaced instead of throwing. The flush lets a test reading the pipe see each line as soon as it
// is written, not when a buffer fills.
void emitEvent(const Json& event) {
    const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// QSaveFile writes to a temporary file and commit() replaces the target, so a reader never sees a
// half-written certificate or ready file. Secret files are limited to owner read and write.
// Returns false if opening or committing fails, and a failed write also makes commit() fail.
bool writeFile(const QString& path, const std::string& content, bool secret) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (secret) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(content.data(), qint64(content.size()));
    return file.commit();
}

// Commands on standard input, one JSON object a line; each gets one line of answer.
class StdinControl {
public:
    // The notifier fires whenever standard input is readable. The lambda captures this, so the
    // object must outlive the event loop; main keeps it until app.exec() returns.
    explicit StdinControl(DoubleState& state)
        : _state(state), _notifier(STDIN_FILENO, QSocketNotifier::Read) {
        QObject::connect(&_notifier, &QSocketNotifier::activated, [this] { _read(); });
    }

private:
    // Reads at most 64 KiB per notification and keeps any partial line in _buffer until its
    // newline arrives. For example, "{a}\n{b" handles {a} now and keeps "{b" for the next read. A
    // read of zero (end of file) or an error ends the application.
    void _read() {
        char chunk[65536];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            // The controlling test is gone: stop with it.
            _notifier.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        _buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = _buffer.find('\n')) != std::string::npos) {
            const std::string line = _buffer.substr(0, end);
            _buffer.erase(0, end + 1);
            // Empty lines, such as the one between two consecutive newlines, get no answer.
            if (!line.empty()) _handle(line);
        }
    }

    // Each non-empty line produces exactly one event line. The events are "ok", "requests" with
    // the log, or "error" with a message. Invalid JSON, an unknown or missing command, and any
    // exception from configure all end up as "error". The "command" member is removed first, so
    // configure sees only the remaining members.
    void _handle(const std::string& line) {
        Json answer = Json::object();
        try {
            Json command = Json::parse(line);
            const std::string name = command.value("command", std::string());
            command.erase("command");
            if (name == "configure") {
                _state.configure(command);
                answer["event"] = "ok";
            } else if (name == "requests") {
                answer["event"] = "requests";
                answer["requests"] = _state.requestLog();
            } else if (name == "clearRequests") {
                _state.clearRequestLog();
                answer["event"] = "ok";
            } else if (name == "quit") {
                answer["event"] = "ok";
                // The answer below is still written, because quit() only ends the loop once
                // control returns to it.
                QCoreApplication::quit();
            } else {
                throw std::invalid_argument("unknown command: " + name);
            }
        } catch (const std::exception& error) {
            answer["event"] = "error";
            answer["message"] = error.what();
        }
        emitEvent(answer);
    }

    DoubleState& _state;
    QSocketNotifier _notifier;
    std::string _buffer;
};

}  // namespace

// Startup runs in this order: parse options, apply the configuration, create both authorities,
// write the PEM files, install routes, listen, and announce readiness. The ready line comes only
// after both servers listen, so a test may connect at once. Usage and configuration errors exit
// with 2; failures to generate, write or listen exit with 1.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Local HTTPS double of the panel API, for tests and the demo.");
    parser.addHelpOption();
    const QCommandLineOption dirOption("dir", "Directory for the generated CA and server certificates.",
                                       "dir");
    const QCommandLineOption configOption("config", "JSON configuration: accounts, faults, routes, modules.",
                                          "file");
    const QCommandLineOption readyOption("ready-file", "Also write the ready line (JSON) to this file.",
                                         "file");
    const QCommandLineOption portOption("port", "Port of the trusted server (default: any free port).",
                                        "port", "0");
    const QCommandLineOption wrongPortOption("wrong-cert-port",
                                             "Port of the server whose certificate "
                                             "comes from an unrelated CA (default: any free port).",
                                             "port", "0");
    const QCommandLineOption controlOption("control-stdin",
                                           "Take commands on standard input; exit when it closes.");
    parser.addOptions({dirOption, configOption, readyOption, portOption, wrongPortOption, controlOption});
    parser.process(app);
    if (!parser.isSet(dirOption)) {
        std::fprintf(stderr, "service double: --dir is required\n");
        return 2;
    }

    DoubleState state;
    if (parser.isSet(configOption)) {
        QFile file(parser.value(configOption));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "service double: cannot read the configuration\n");
            return 2;
        }
        try {
            // The configuration is applied before any server starts, so even the first request
            // sees it. A parse error or a rejected configuration exits with 2.
            state.configure(Json::parse(file.readAll().toStdString()));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "service double: %s\n", error.what());
            return 2;
        }
    }

    const QDir dir(parser.value(dirOption));
    // There are two independent authorities. Only the trusted one's certificate is written as
    // ca.pem. The second server presents a chain from the unrelated authority, whose certificate
    // is saved as untrusted-ca.pem.
    TestAuthority trusted;
    TestAuthority untrusted;
    try {
        trusted = makeTestAuthority("Orvanel service double CA");
        untrusted = makeTestAuthority("Unrelated CA");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "service double: %s\n", error.what());
        return 1;
    }
    const QString caFile = dir.absoluteFilePath("ca.pem");
    // mkpath(".") creates the directory if needed. The chain of || stops at the first failure, and
    // only the server key is written owner-only.
    if (!dir.mkpath(".") || !writeFile(caFile, trusted.authority.certificatePem, false) ||
        !writeFile(dir.absoluteFilePath("server.pem"), trusted.server.certificatePem, false) ||
        !writeFile(dir.absoluteFilePath("server-key.pem"), trusted.server.privateKeyPem, true) ||
        !writeFile(dir.absoluteFilePath("untrusted-ca.pem"), untrusted.authority.certificatePem, false)) {
        std::fprintf(stderr, "service double: cannot write the certificates\n");
        return 1;
    }

    RouteTable routes;
    // Each module registered through registerRouteModule adds its routes to this one table. Both
    // servers share the table and the state.
    for (const auto& [name, module] : routeModules()) module(routes, state);

    const auto certificate = [](const IssuedCertificate& issued) {
        return QSslCertificate(QByteArray::fromStdString(issued.certificatePem), QSsl::Pem);
    };
    const auto key = [](const IssuedCertificate& issued) {
        // Keys are parsed as EC, so the server keys from makeTestAuthority must be EC keys in PEM
        // form.
        return QSslKey(QByteArray::fromStdString(issued.privateKeyPem), QSsl::Ec, QSsl::Pem);
    };
    HttpsServer server(certificate(trusted.server), key(trusted.server), routes, state);
    HttpsServer wrongServer(certificate(untrusted.server), key(untrusted.server), routes, state);
    // toUShort() returns 0 for text that is not a port, such as "--port abc". Port 0 means any
    // free port.
    if (!server.start(quint16(parser.value(portOption).toUShort())) ||
        !wrongServer.start(quint16(parser.value(wrongPortOption).toUShort()))) {
        std::fprintf(stderr, "service double: cannot listen on 127.0.0.1\n");
        return 1;
    }

    Json ready = Json::object();
    ready["event"] = "ready";
    // serverPort() reports the port actually bound, which matters when 0 was requested.
    ready["port"] = server.serverPort();
    ready["wrongCertPort"] = wrongServer.serverPort();
    ready["baseUrl"] = "https://127.0.0.1:" + std::to_string(server.serverPort());
    ready["caFile"] = caFile.toStdString();
    // The ready file is written before the stdout event, so a test that waits for either finds
    // both in place.
    if (parser.isSet(readyOption) && !writeFile(parser.value(readyOption), ready.dump() + "\n", false)) {
        std::fprintf(stderr, "service double: cannot write the ready file\n");
        return 1;
    }
    emitEvent(ready);

    std::unique_ptr<StdinControl> control;
    // Created only after the ready line, so command answers never come before it on standard
    // output.
    if (parser.isSet(controlOption)) control = std::make_unique<StdinControl>(state);
    return app.exec();
}
