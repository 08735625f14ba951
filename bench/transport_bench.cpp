#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>

#include "core/api_client/io_http_transport.h"
#include "core/app_core/testing/run_sync.h"
#include "tools/service_double/testing/scripted_tls_server.h"

namespace {

using namespace std::chrono_literals;

// One whole `send` per iteration: a new connection and TLS handshake each time, since the
// transport keeps nothing between requests. The server runs on the same event loop.
void BM_TransportRequest(benchmark::State& state) {
    orvanel::testing::ScriptedTlsServer server;
    const QByteArray body(qsizetype(state.range(0)), 'x');
    server.setAnswer({"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body});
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
