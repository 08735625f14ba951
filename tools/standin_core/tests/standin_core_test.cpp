#include <gtest/gtest.h>

#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <memory>

#include "core/app_core/testing/run_sync.h"
#include "tools/standin_core/testing/local_http_server.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;
using testing::runSync;

quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QByteArray twoInbounds(quint16 httpPort, quint16 socksPort) {
    return QStringLiteral(
               R"({"log":{"loglevel":"warning"},"inbounds":[)"
               R"({"tag":"system-http-in","listen":"127.0.0.1","port":%1,"protocol":"http","settings":{}},)"
               R"({"tag":"system-socks-in","listen":"127.0.0.1","port":%2,"protocol":"socks","settings":{"udp":true}}],)"
               R"("outbounds":[{"tag":"direct","protocol":"freedom"}]})")
        .arg(httpPort)
        .arg(socksPort)
        .toUtf8();
}

std::unique_ptr<QProcess> startCore(const QByteArray& document,
                                    const QString& mode = QStringLiteral("listen"),
                                    QStringList arguments = {"run", "-config=stdin:", "-format=json"}) {
    auto process = std::make_unique<QProcess>();
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANEL_STANDIN_MODE"), mode);
    environment.insert(QStringLiteral("ORVANEL_STANDIN_DELAY_MS"), QStringLiteral("100"));
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(ORVANEL_STANDIN_CORE), arguments);
    EXPECT_TRUE(process->waitForStarted());
    process->write(document);
    process->closeWriteChannel();
    return process;
}

// Connects (retrying while the core is not yet listening), sends `request` and gives every
// byte received until the other side closes.
QCoro::Task<QByteArray> exchange(quint16 port, QByteArray request) {
    QTcpSocket socket;
    for (int attempt = 0;; ++attempt) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        const bool connected = co_await qCoro(socket).waitForConnected(100);
        if (connected) break;
        if (attempt == 100) co_return QByteArray{};
        socket.abort();
        co_await QCoro::sleepFor(10ms);
    }
    socket.write(request);
    QByteArray received;
    while (socket.state() == QAbstractSocket::ConnectedState) {
        const bool more = co_await qCoro(socket).waitForReadyRead(5000);
        received += socket.readAll();
        if (!more) break;
    }
    received += socket.readAll();
    co_return received;
}

TEST(StandinCoreTest, RefusesWhatTheCoreWouldRefuse) {
    const auto port = freePort();
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const auto inboundAt = [](int p, const char* listen) {
        return QStringLiteral(R"({"inbounds":[{"tag":"in","listen":"%1","port":%2,"protocol":"http"}]})")
            .arg(QLatin1String(listen))
            .arg(p)
            .toUtf8();
    };
    struct Case {
        const char* name;
        QByteArray document;
        QString mode = QStringLiteral("listen");
        QStringList arguments{"run", "-config=stdin:", "-format=json"};
    };
    const std::vector<Case> cases{
        {"not JSON", "inbounds"},
        {"a JSON list", "[]"},
        {"no inbounds", R"({"outbounds":[]})"},
        {"inbounds not a list", R"({"inbounds":{}})"},
        {"port out of range", inboundAt(70000, "127.0.0.1")},
        {"not loopback", inboundAt(port, "0.0.0.0")},
        {"port taken", inboundAt(taken.serverPort(), "127.0.0.1")},
        {"told to fail", inboundAt(port, "127.0.0.1"), QStringLiteral("fail-to-start")},
        {"other command line",
         inboundAt(port, "127.0.0.1"),
         QStringLiteral("listen"),
         {"run", "-c", "config.json"}},
        {"unknown mode", inboundAt(port, "127.0.0.1"), QStringLiteral("no-such-mode")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto core = startCore(c.document, c.mode, c.arguments);
        ASSERT_TRUE(core->waitForFinished(10'000));
        EXPECT_EQ(core->exitStatus(), QProcess::NormalExit);
        EXPECT_NE(core->exitCode(), 0);
        EXPECT_TRUE(core->readAllStandardError().startsWith("stand-in core: "));
    }
}

TEST(StandinCoreTest, ExitsAtOnceWhenTold) {
    auto core = startCore(twoInbounds(freePort(), freePort()), QStringLiteral("exit-immediately"));
    ASSERT_TRUE(core->waitForFinished(10'000));
    EXPECT_EQ(core->exitCode(), 0);
}

class StandinForwardingTest : public ::testing::TestWithParam<QString> {};

// Every mode that opens the inbounds forwards through both of them.
TEST_P(StandinForwardingTest, ForwardsHttpConnectAndSocksToTheirDestination) {
    LocalHttpServer origin({200, "hello", 0ms, {}});
    const auto httpPort = freePort();
    const auto socksPort = freePort();
    auto core = startCore(twoInbounds(httpPort, socksPort), GetParam());
    const auto originPort = QByteArray::number(origin.port());
    const QByteArray get = "GET /path?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + originPort + "\r\n\r\n";

    const auto absolute =
        runSync(exchange(httpPort, "GET http://127.0.0.1:" + originPort +
                                       "/path?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + originPort +
                                       "\r\nProxy-Connection: keep-alive\r\n\r\n"));
    EXPECT_TRUE(absolute.startsWith("HTTP/1.1 200 ")) << absolute.toStdString();
    EXPECT_TRUE(absolute.endsWith("hello"));
    const auto head = origin.lastRequestHead();
    EXPECT_TRUE(head.startsWith("GET /path?q=1 HTTP/1.1\r\n")) << head.toStdString();
    EXPECT_TRUE(head.contains("\r\nVia: 1.1 orvanel-standin"));
    EXPECT_FALSE(head.toLower().contains("proxy-connection"));

    const auto tunnel =
        runSync(exchange(httpPort, "CONNECT 127.0.0.1:" + originPort + " HTTP/1.1\r\nHost: x\r\n\r\n" + get));
    EXPECT_TRUE(tunnel.startsWith("HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 200 "))
        << tunnel.toStdString();
    EXPECT_TRUE(tunnel.endsWith("hello"));

    const QByteArray portBytes = QByteArray(1, static_cast<char>(origin.port() >> 8)) +
                                 QByteArray(1, static_cast<char>(origin.port() & 0xFF));
    const QByteArray greeting("\x05\x01\x00", 3);
    const QByteArray byName = greeting + QByteArray("\x05\x01\x00\x03\x09localhost", 14) + portBytes + get;
    const QByteArray byAddress =
        greeting + QByteArray("\x05\x01\x00\x01\x7f\x00\x00\x01", 8) + portBytes + get;
    const QByteArray accepted("\x05\x00\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
    for (const auto& request : {byName, byAddress}) {
        const auto answer = runSync(exchange(socksPort, request));
        EXPECT_TRUE(answer.startsWith(accepted + "HTTP/1.1 200 ")) << answer.toHex().toStdString();
        EXPECT_TRUE(answer.endsWith("hello"));
    }
    EXPECT_EQ(origin.requestCount(), 4);

    const auto refused = runSync(exchange(httpPort, "GET http://127.0.0.1:" + QByteArray::number(freePort()) +
                                                        "/ HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 502 ")) << refused.toStdString();
    EXPECT_EQ(core->state(), QProcess::Running);
    core->kill();
    core->waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(Modes, StandinForwardingTest,
                         ::testing::Values(QStringLiteral("listen"), QStringLiteral("listen-late"),
                                           QStringLiteral("slow")));

}  // namespace
}  // namespace orvanel
