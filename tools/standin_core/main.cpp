// The stand-in core: takes the place of the Xray core in tests and the local demo and keeps
// its process contract. Started as "<path> run -config=stdin: -format=json", it reads one
// configuration document of at most 4 MiB from standard input up to its end, opens the
// loopback HTTP and SOCKS inbounds the document names and forwards what they receive
// directly to its destination, holding a bounded number of bytes per direction. A document
// it cannot use, or a port it cannot bind, ends it with a non-zero exit code and a message
// on standard error.
//
// ORVANEL_STANDIN_MODE chooses a behaviour for tests: "listen" (the default), "listen-late"
// (opens the inbounds after ORVANEL_STANDIN_DELAY_MS), "never-listen", "exit-immediately"
// (before reading its input), "fail-to-start" (reads its input, then fails), "slow" (waits
// ORVANEL_STANDIN_DELAY_MS before each connection to a destination), "tun-up" (creates the
// TUN device the TUN inbound names, gives it the first gateway address and brings it up;
// needs CAP_NET_ADMIN; the device goes when the stand-in ends) and "tun-never" (reads a
// document with a TUN inbound and runs without ever raising the device). The delay defaults to
// 500 ms. ORVANEL_STANDIN_START_LOG names a file to which each start appends one line, so
// that tests can tell whether a core was started at all.

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "tools/standin_core/http_proxy_session.h"
#include "tools/standin_core/socks_session.h"
#include "tools/standin_core/standin_document.h"
#include "tools/standin_core/tun_device.h"

namespace {

using namespace orvanel::standin;

constexpr int kExitUsage = 2;
constexpr int kExitConfiguration = 23;
constexpr int kExitStart = 1;

int fail(int code, const QString& message) {
    std::fprintf(stderr, "stand-in core: %s\n", message.toUtf8().constData());
    return code;
}

// The host never sends a larger document.
constexpr qsizetype kMaxDocumentBytes = 4'194'304;

// The whole of standard input, or nothing once it holds more than kMaxDocumentBytes: reading
// stops there.
std::optional<QByteArray> readStandardInput() {
    QByteArray text;
    char chunk[65536];
    for (;;) {
        const auto count = std::fread(chunk, 1, sizeof chunk, stdin);
        text.append(chunk, static_cast<qsizetype>(count));
        if (text.size() > kMaxDocumentBytes) return std::nullopt;
        if (count < sizeof chunk) break;
    }
    return text;
}

std::chrono::milliseconds configuredDelay() {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("ORVANEL_STANDIN_DELAY_MS", &ok);
    return std::chrono::milliseconds(ok && value >= 0 ? value : 500);
}

// Opens every inbound; false (after a message) when one cannot be bound.
bool openInbounds(const StandinDocument& document, ForwardingOptions options,
                  std::vector<std::unique_ptr<QTcpServer>>& servers) {
    for (const auto& inbound : document.inbounds) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(inbound.listen, inbound.port)) {
            fail(kExitStart, QStringLiteral("cannot listen on %1:%2: %3")
                                 .arg(inbound.listen.toString())
                                 .arg(inbound.port)
                                 .arg(server->errorString()));
            return false;
        }
        auto* raw = server.get();
        const auto protocol = inbound.protocol;
        QObject::connect(raw, &QTcpServer::newConnection, raw, [raw, protocol, options] {
            while (auto* client = raw->nextPendingConnection()) {
                client->setParent(nullptr);
                if (protocol == InboundProtocol::http) {
                    new HttpProxySession(client, options);
                } else {
                    new SocksSession(client, options);
                }
            }
        });
        servers.push_back(std::move(server));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto arguments = app.arguments();
    if (arguments.size() != 4 || arguments[1] != QLatin1String("run") ||
        arguments[2] != QLatin1String("-config=stdin:") || arguments[3] != QLatin1String("-format=json")) {
        return fail(kExitUsage, QStringLiteral("usage: xray run -config=stdin: -format=json"));
    }

    if (const auto log = qEnvironmentVariable("ORVANEL_STANDIN_START_LOG"); !log.isEmpty()) {
        QFile file(log);
        if (file.open(QIODevice::Append))
            file.write(QByteArray::number(QCoreApplication::applicationPid()) + "\n");
    }

    const auto mode = qEnvironmentVariable("ORVANEL_STANDIN_MODE", QStringLiteral("listen"));
    const QStringList modes{"listen",        "listen-late", "never-listen", "exit-immediately",
                            "fail-to-start", "slow",        "tun-up",       "tun-never"};
    if (!modes.contains(mode)) return fail(kExitUsage, QStringLiteral("unknown mode \"%1\"").arg(mode));
    if (mode == QLatin1String("exit-immediately")) return 0;

    const auto input = readStandardInput();
    if (!input)
        return fail(kExitConfiguration, QStringLiteral("the configuration document is larger than 4 MiB"));
    QString error;
    const auto document = readStandinDocument(*input, error);
    if (!document) return fail(kExitConfiguration, error);
    if (mode == QLatin1String("fail-to-start")) return fail(kExitStart, QStringLiteral("told to fail"));

    ForwardingOptions options;
    if (mode == QLatin1String("slow")) options.upstreamDelay = configuredDelay();

    TunDevice device;
    if (mode == QLatin1String("tun-up") || mode == QLatin1String("tun-never")) {
        if (!document->tun)
            return fail(kExitConfiguration, QStringLiteral("the configuration has no TUN inbound"));
        if (mode == QLatin1String("tun-up") &&
            !device.open(document->tun->name, document->tun->gateway, error))
            return fail(kExitStart, error);
        return app.exec();
    }

    std::vector<std::unique_ptr<QTcpServer>> servers;
    if (mode == QLatin1String("listen") || mode == QLatin1String("slow")) {
        if (!openInbounds(*document, options, servers)) return kExitStart;
    } else if (mode == QLatin1String("listen-late")) {
        QTimer::singleShot(configuredDelay(), &app, [&] {
            if (!openInbounds(*document, options, servers)) QCoreApplication::exit(kExitStart);
        });
    }
    return app.exec();
}
