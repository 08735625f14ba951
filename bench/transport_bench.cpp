#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <memory>

#include "core/api_client/io_http_transport.h"
#include "core/app_core/testing/run_sync.h"
#include "tools/service_double/testing/scripted_tls_server.h"

namespace {

using namespace std::chrono_literals;

// The scripted server on a thread of its own, so that the CPU time measured is the client's
// alone: what one request costs the application's event loop.
class ServerThread {
public:
    explicit ServerThread(const QByteArray& answer) {
        _thread.start();
        _anchor.moveToThread(&_thread);
        QMetaObject::invokeMethod(
            &_anchor,
            [this, answer] {
                server = std::make_unique<orvanel::testing::ScriptedTlsServer>();
                server->setAnswer({answer});
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread() {
        QMetaObject::invokeMethod(
            &_anchor, [this] { server.reset(); }, Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
    }

    std::unique_ptr<orvanel::testing::ScriptedTlsServer> server;

private:
    QThread _thread;
    QObject _anchor;
};

// One whole `send` per iteration: a new connection and TLS handshake each time, since the
// transport keeps nothing between requests.
void BM_TransportRequest(benchmark::State& state) {
    const QByteArray body(qsizetype(state.range(0)), 'x');
    const ServerThread thread("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
    const auto& server = *thread.server;
    const orvanel::IoHttpTransport transport(server.authorityPem());
    orvanel::ApiHttpRequest request;
    request.uri = server.url("/api/v1/guest/comm/config");
    request.headers = {{"accept", "application/json"}};
    request.timeout = 10s;
    for (auto _ : state) {
        const auto response = orvanel::testing::runSync(transport.send(request));
        if (response.body.size() != std::size_t(body.size())) {
            state.SkipWithError("the body came back incomplete");
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * body.size());
}
BENCHMARK(BM_TransportRequest)->Arg(64)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
