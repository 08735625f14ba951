#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <memory>
#include <vector>

#include "core/app_core/testing/run_sync.h"
#include "tools/standin_core/testing/local_http_server.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;
using testing::runSync;

// Binding port 0 lets the system pick a free port, which is released when the server is destroyed
// on return; another process may take it before the core binds it. The result is 0 if listening
// failed.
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

// The default arguments are the form the core takes its document from standard input with;
// RefusesWhatTheCoreWouldRefuse passes another form to see it refused.
std::unique_ptr<QProcess> startCore(const QByteArray& document,
                                    const QString& mode = QStringLiteral("listen"),
                                    QStringList arguments = {"run", "-config=stdin:", "-format=json"}) {
    auto process = std::make_unique<QProcess>();
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANEL_STANDIN_MODE"), mode);
    // Passed as text in milliseconds; the core's reading of it is its own.
    environment.insert(QStringLiteral("ORVANEL_STANDIN_DELAY_MS"), QStringLiteral("100"));
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(ORVANEL_STANDIN_CORE), arguments);
    EXPECT_TRUE(process->waitForStarted());
    process->write(document);
    // QProcess closes the pipe once the pending document has been written, so the core sees the
    // end of its input.
    process->closeWriteChannel();
    return process;
}

// A core started on two ports that were free, once it says it has bound them. Another process
// (a copy of this test beside it, say) can take a port between its choice here and the core's
// bind, which ends the core: the start is then tried again on other ports.
struct RunningCore {
    std::unique_ptr<QProcess> process;
    quint16 httpPort = 0;
    quint16 socksPort = 0;
};

// Up to five tries, each on a new pair of ports. With paddedTo set, the document is padded with
// spaces to exactly that size: a 400-byte document and paddedTo 4,194,304 get 4,193,904 spaces,
// which leave the JSON valid as trailing whitespace.
RunningCore startOnFreePorts(const QString& mode = QStringLiteral("listen"), qsizetype paddedTo = 0) {
    RunningCore core;
    for (int attempt = 0; attempt < 5; ++attempt) {
        core.httpPort = freePort();
        core.socksPort = freePort();
        QByteArray document = twoInbounds(core.httpPort, core.socksPort);
        if (paddedTo > document.size()) document += QByteArray(paddedTo - document.size(), ' ');
        core.process = startCore(document, mode);
        QByteArray output;
        // Output is gathered across reads because "started" may arrive split; the wait also ends
        // when the process exits, as it does when a port was taken.
        testing::waitUntil(
            [&] {
                output += core.process->readAllStandardOutput();
                return output.contains("started") || core.process->state() != QProcess::Running;
            },
            30s);
        if (output.contains("started")) return core;
        // Reaps the ended core before the next attempt replaces the process.
        core.process->waitForFinished();
    }
    // After five failed tries the last core's standard error is reported and the core is still
    // returned, so the caller's own checks then fail too.
    ADD_FAILURE() << "the stand-in core did not start: " << core.process->readAllStandardError().toStdString();
    return core;
}

// Connects (retrying while the core is not yet listening), sends `request` and gives every
// byte received until the other side closes.
QCoro::Task<QByteArray> exchange(quint16 port, QByteArray request) {
    QTcpSocket socket;
    // Tries up to 101 times, each waiting 100 ms for the connection and then 10 ms after an abort,
    // which resets the socket so connectToHost can be called again; an empty result means it never
    // connected.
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
    // Reads until the peer closes or 5 s pass without data; the readAll after the loop takes bytes
    // that arrived along with the close.
    while (socket.state() == QAbstractSocket::ConnectedState) {
        const bool more = co_await qCoro(socket).waitForReadyRead(5000);
        received += socket.readAll();
        if (!more) break;
    }
    received += socket.readAll();
    co_return received;
}

TEST(StandinCoreTest, RefusesWhatTheCoreWouldRefuse) {
    // A port that nothing holds, for the cases that fail for some other reason; taken holds a port
    // for the "port taken" case.
    const auto port = freePort();
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    // A document with one HTTP inbound at the given address and port, so each case changes only
    // that.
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
        // A core that hangs fails the assertion after 10 s and stops the loop instead of blocking
        // the rest.
        ASSERT_TRUE(core->waitForFinished(10'000));
        EXPECT_EQ(core->exitStatus(), QProcess::NormalExit);
        EXPECT_NE(core->exitCode(), 0);
        EXPECT_TRUE(core->readAllStandardError().startsWith("stand-in core: "));
    }
}

// The host never sends more than 4 MiB. A document at the limit is used; a larger one is
// refused, and the core stops reading at the limit instead of taking in whatever comes.
TEST(StandinCoreTest, ReadsAtMost4MiBOfDocument) {
    // 4 × 1024 × 1024 = 4,194,304 bytes.
    constexpr qsizetype kLimit = 4'194'304;
    const auto atLimit = startOnFreePorts(QStringLiteral("listen"), kLimit);
    // The core answers this origin-form GET with 400, which shows that the document at the limit
    // was taken and the core is serving.
    const auto answer = runSync(exchange(atLimit.httpPort, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 400 ")) << answer.toStdString();
    EXPECT_EQ(atLimit.process->state(), QProcess::Running);
    atLimit.process->kill();
    atLimit.process->waitForFinished();

    const auto document = twoInbounds(freePort(), freePort());

    // Started directly rather than through startCore so that every byte the pipe takes can be
    // counted through bytesWritten.
    QProcess tooLarge;
    tooLarge.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    qint64 taken = 0;
    QObject::connect(&tooLarge, &QProcess::bytesWritten, [&taken](qint64 count) { taken += count; });
    tooLarge.start(QStringLiteral(ORVANEL_STANDIN_CORE), {"run", "-config=stdin:", "-format=json"});
    ASSERT_TRUE(tooLarge.waitForStarted());
    // 32 MiB is eight times the limit; since the core stops reading near 4 MiB, fewer than 2 ×
    // kLimit = 8 MiB may pass into the pipe, which leaves room for pipe buffering.
    constexpr qsizetype kSent = 32 * 1024 * 1024;
    tooLarge.write(document + QByteArray(kSent - document.size(), ' '));
    tooLarge.closeWriteChannel();
    ASSERT_TRUE(tooLarge.waitForFinished(10'000));
    EXPECT_EQ(tooLarge.exitCode(), 23);
    EXPECT_TRUE(tooLarge.readAllStandardError().contains("larger than 4 MiB"));
    EXPECT_LT(taken, 2 * kLimit);
}

TEST(StandinCoreTest, ExitsAtOnceWhenTold) {
    auto core = startCore(twoInbounds(freePort(), freePort()), QStringLiteral("exit-immediately"));
    ASSERT_TRUE(core->waitForFinished(10'000));
    EXPECT_EQ(core->exitCode(), 0);
}

// A core that never listens still holds its ports, as a core that bound them and serves
// nothing: a connection is refused, and no other process can take a port and answer in the
// core's place (a listener that shares ports with SO_REUSEADDR, as QTcpServer's does here,
// included).
TEST(StandinCoreTest, ACoreThatNeverListensHoldsItsPorts) {
    // never-listen mode, checked on both its HTTP and its SOCKS port.
    const auto started = startOnFreePorts(QStringLiteral("never-listen"));
    const auto& core = started.process;
    const quint16 ports[] = {started.httpPort, started.socksPort};
    ASSERT_EQ(core->state(), QProcess::Running);
    for (const auto port : ports) {
        QTcpServer other;
        // Binding the same loopback port must fail, so no other server can stand in for the core.
        EXPECT_FALSE(other.listen(QHostAddress::LocalHost, port)) << port;
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        // A bound port with no listener refuses the connection instead of letting it time out.
        EXPECT_FALSE(client.waitForConnected(2000)) << port;
        EXPECT_EQ(client.error(), QAbstractSocket::ConnectionRefusedError) << port;
    }
    EXPECT_EQ(core->state(), QProcess::Running);
    core->kill();
    core->waitForFinished();
}

// Writes up to `total` bytes to a socket as fast as the other end takes them, with at most
// 1 MiB queued in the socket at a time.
class Flood {
public:
    // bytesWritten refills the queue whenever Qt hands bytes to the system, and the first _top
    // starts the flow.
    Flood(QTcpSocket* socket, qint64 total) : _socket(socket), _total(total) {
        QObject::connect(socket, &QTcpSocket::bytesWritten, [this] { _top(); });
        _top();
    }
    // How many bytes the other end has taken so far.
    qint64 delivered() const { return _queued - _socket->bytesToWrite(); }
    bool done() const { return delivered() == _total; }

private:
    void _top() {
        static const QByteArray chunk(64 * 1024, 'z');
        // Refills in 64 KiB chunks while under 1 MiB is waiting; the totals used here are
        // multiples of 64 KiB, so _queued ends exactly at _total (24 MiB is 384 chunks).
        while (_queued < _total && _socket->bytesToWrite() < 1024 * 1024) {
            _socket->write(chunk);
            _queued += chunk.size();
        }
    }
    QTcpSocket* _socket;
    qint64 _total;
    qint64 _queued = 0;
};

// Waits until the flood is done or has taken nothing for a quarter of a second.
void waitForStall(const Flood& flood) {
    // Starting from -1 means the first check always counts as progress and starts the timer; the
    // whole wait gives up after 60 s.
    qint64 last = -1;
    QElapsedTimer still;
    testing::waitUntil(
        [&] {
            if (flood.delivered() != last) {
                last = flood.delivered();
                still.start();
            }
            return flood.done() || still.elapsed() >= 250;
        },
        60s);
}

// The most memory the process has held, from /proc.
qint64 peakResidentBytes(qint64 pid) {
    // VmHWM in /proc/<pid>/status is the peak resident size in kB: "VmHWM:   12345 kB" gives
    // 12,345 × 1024 = 12,641,280 bytes. -1 when the file or the line is missing.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const auto& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
    }
    return -1;
}

// Accepts connections and never reads them.
class SilentServer : public QTcpServer {
public:
    // The accepted descriptors are never wrapped in sockets, so nothing reads them; they are
    // closed here since nothing else owns them.
    ~SilentServer() override {
        for (const auto descriptor : _accepted) ::close(static_cast<int>(descriptor));
    }

protected:
    // Overriding incomingConnection keeps the raw descriptor, so data sent to it fills the
    // kernel's receive buffer and then holds up the sender.
    void incomingConnection(qintptr descriptor) override { _accepted.push_back(descriptor); }

private:
    std::vector<qintptr> _accepted;
};

// A client of a loopback port that sends and never reads.
class SilentClient {
public:
    // A plain blocking socket with no Qt event loop behind it, so nothing it receives is ever
    // read.
    explicit SilentClient(quint16 port) : _fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        _connected = ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SilentClient() { ::close(_fd); }
    bool connected() const { return _connected; }
    bool send(const QByteArray& bytes) {
        // True only if the whole buffer went out in one call.
        return ::send(_fd, bytes.constData(), bytes.size(), 0) == bytes.size();
    }

private:
    int _fd;
    bool _connected = false;
};

// A side that does not read makes the core stop reading the other side: its memory stays
// bounded whichever way the bytes go, where it used to store all it could read.
TEST(StandinCoreTest, ASideThatDoesNotReadHoldsUpTheOtherInsteadOfFillingMemory) {
    // 512 MiB is eight times the 64 MiB bound, so a core that stored what it read would pass the
    // bound well before the flood ended.
    constexpr qint64 kFlood = 512LL * 1024 * 1024;
    constexpr qint64 kMemoryBound = 64LL * 1024 * 1024;
    const auto started = startOnFreePorts();
    const auto& core = started.process;
    const auto httpPort = started.httpPort;
    // A 400 answer confirms the core serves before the flood cases start.
    ASSERT_TRUE(runSync(exchange(httpPort, "GET / HTTP/1.1\r\nHost: x\r\n\r\n")).startsWith("HTTP/1.1 400 "));

    {
        SCOPED_TRACE("both sides read: the whole flood comes through");
        // Here both sides read, so the client should get the 39-byte CONNECT answer and then all
        // 25,165,824 bytes: 25,165,863 in all.
        constexpr qint64 kWhole = 24LL * 1024 * 1024;
        QTcpServer origin;
        ASSERT_TRUE(origin.listen(QHostAddress::LocalHost, 0));
        std::unique_ptr<Flood> flood;
        QObject::connect(&origin, &QTcpServer::newConnection, [&] {
            auto* socket = origin.nextPendingConnection();
            flood = std::make_unique<Flood>(socket, kWhole);
            // The origin closes once everything is delivered, and the core then closes the client,
            // which ends the wait below.
            QObject::connect(socket, &QTcpSocket::bytesWritten, [&flood, socket] {
                if (flood->done()) socket->disconnectFromHost();
            });
        });
        QTcpSocket client;
        qint64 received = 0;
        QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll().size(); });
        client.connectToHost(QHostAddress::LocalHost, httpPort);
        client.write("CONNECT 127.0.0.1:" + QByteArray::number(origin.serverPort()) +
                     " HTTP/1.1\r\nHost: x\r\n\r\n");
        const qint64 head = QByteArray("HTTP/1.1 200 Connection established\r\n\r\n").size();
        EXPECT_TRUE(
            testing::waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 60s));
        EXPECT_EQ(received, head + kWhole);
    }
    {
        SCOPED_TRACE("a fast origin, a client that never reads");
        QTcpServer origin;
        ASSERT_TRUE(origin.listen(QHostAddress::LocalHost, 0));
        std::unique_ptr<Flood> flood;
        QObject::connect(&origin, &QTcpServer::newConnection,
                         [&] { flood = std::make_unique<Flood>(origin.nextPendingConnection(), kFlood); });
        SilentClient client(httpPort);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send("CONNECT 127.0.0.1:" + QByteArray::number(origin.serverPort()) +
                                " HTTP/1.1\r\nHost: x\r\n\r\n"));
        // The flood exists only once the core has connected to the origin for this CONNECT.
        ASSERT_TRUE(testing::waitUntil([&] { return flood != nullptr; }));
        waitForStall(*flood);
        // Stalling short of the total shows the core stopped reading from the origin while the
        // client took nothing.
        EXPECT_LT(flood->delivered(), kFlood);
        EXPECT_LT(peakResidentBytes(core->processId()), kMemoryBound);
    }
    {
        SCOPED_TRACE("a fast client, an origin that never reads");
        SilentServer origin;
        ASSERT_TRUE(origin.listen(QHostAddress::LocalHost, 0));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, httpPort);
        ASSERT_TRUE(runSync(qCoro(client).waitForConnected(5000)));
        client.write("CONNECT 127.0.0.1:" + QByteArray::number(origin.serverPort()) +
                     " HTTP/1.1\r\nHost: x\r\n\r\n");
        // The flood now runs from the client, and the origin takes nothing.
        Flood flood(&client, kFlood);
        waitForStall(flood);
        EXPECT_LT(flood.delivered(), kFlood);
        EXPECT_LT(peakResidentBytes(core->processId()), kMemoryBound);
    }
    core->kill();
    core->waitForFinished();
}

class StandinForwardingTest : public ::testing::TestWithParam<QString> {};

// Every mode that opens the inbounds forwards through both of them.
TEST_P(StandinForwardingTest, ForwardsHttpConnectAndSocksToTheirDestination) {
    // Status 200, body "hello", no delay and no extra headers.
    LocalHttpServer origin({200, "hello", 0ms, {}});
    const auto started = startOnFreePorts(GetParam());
    const auto& core = started.process;
    const auto httpPort = started.httpPort;
    const auto socksPort = started.socksPort;
    const auto originPort = QByteArray::number(origin.port());
    // Origin-form request, sent inside the CONNECT tunnel and after each SOCKS handshake.
    const QByteArray get = "GET /path?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + originPort + "\r\n\r\n";

    // Absolute-form GET through the HTTP inbound; the origin must see it in origin form, with a
    // Via header added and the Proxy-Connection header removed.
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

    // The destination port in network byte order, high byte first.
    const QByteArray portBytes = QByteArray(1, static_cast<char>(origin.port() >> 8)) +
                                 QByteArray(1, static_cast<char>(origin.port() & 0xFF));
    // SOCKS5 greeting offering only the no-authentication method; byName then asks for a domain
    // name of 9 bytes, "localhost", and byAddress for the IPv4 address 127.0.0.1.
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
    // One absolute GET, one tunnel and two SOCKS requests reached the origin: four in all.
    EXPECT_EQ(origin.requestCount(), 4);

    // A port just freed has no listener, so the core must answer 502 and keep running.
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
