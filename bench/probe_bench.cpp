#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>

#include "apps/client/services/node_probe_xray.h"
#include "core/app_core/async/clock.h"
#include "core/app_core/testing/run_sync.h"
#include "tools/standin_core/testing/local_http_server.h"

namespace {

using namespace std::chrono_literals;

orvanel::VlessNodeLease benchLease() {
    orvanel::VlessNodeLease lease;
    lease.id = "node-1";
    lease.address = "node.example.net";
    lease.port = 443;
    lease.uuid = "0b7d8a4e-6f1c-4c8e-9a53-7d0f3a2b1c9e";
    lease.serverName = "www.example.com";
    lease.publicKey = "dGVzdC1wdWJsaWMta2V5";
    lease.expiresAt = orvanel::systemNow() + 24h;
    return lease;
}

// One whole probe with the product's timings: core start, readiness wait, the request
// through the core (reported separately as "request_ms"), kill and reaping.
void BM_ProbeThroughStandinCore(benchmark::State& state) {
    orvanel::testing::LocalHttpServer origin;
    const orvanel::WindowsXrayNodeProbe probe(orvanel::XrayConfigGenerator{}, origin.url().toStdString(),
                                              ORVANEL_STANDIN_CORE);
    const auto lease = benchLease();
    double requestMs = 0;
    for (auto _ : state) {
        const auto measured = orvanel::testing::runSync(probe.probe(lease));
        if (!measured) {
            state.SkipWithError("the probe gave no time");
            break;
        }
        requestMs += std::chrono::duration<double, std::milli>(*measured).count();
    }
    state.counters["request_ms"] = benchmark::Counter(requestMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ProbeThroughStandinCore)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
