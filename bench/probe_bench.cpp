#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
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

// The longest time the event loop could not run a 1 ms heartbeat: what the user interface
// would freeze for.
class StallMeter {
public:
    StallMeter() {
        _heartbeat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_heartbeat, &QTimer::timeout, [this] {
            const double gap = static_cast<double>(_sinceBeat.nsecsElapsed()) / 1e6;
            _sinceBeat.start();
            _worstMs = std::max(_worstMs, gap - 1.0);
        });
        _sinceBeat.start();
        _heartbeat.start(1);
    }
    double worstMs() const { return _worstMs; }

private:
    QTimer _heartbeat;
    QElapsedTimer _sinceBeat;
    double _worstMs = 0;
};

QCoro::Task<int> fourProbes(const orvanel::WindowsXrayNodeProbe& probe, orvanel::VlessNodeLease lease) {
    auto a = probe.probe(lease);
    auto b = probe.probe(lease);
    auto c = probe.probe(lease);
    auto d = probe.probe(lease);
    int measured = 0;
    for (auto* task : {&a, &b, &c, &d}) {
        const auto result = co_await std::move(*task);
        measured += result.has_value() ? 1 : 0;
    }
    co_return measured;
}

// Four probes at once, as the session controller runs them: the worst event-loop stall of
// each round ("worst_stall_ms" over all rounds, "mean_stall_ms" over the rounds' worst).
void BM_FourProbesEventLoopStall(benchmark::State& state) {
    orvanel::testing::LocalHttpServer origin;
    const orvanel::WindowsXrayNodeProbe probe(orvanel::XrayConfigGenerator{}, origin.url().toStdString(),
                                              ORVANEL_STANDIN_CORE);
    const auto lease = benchLease();
    double worst = 0;
    double sum = 0;
    for (auto _ : state) {
        StallMeter meter;
        const int measured = orvanel::testing::runSync(fourProbes(probe, lease));
        if (measured != 4) {
            state.SkipWithError("a probe gave no time");
            break;
        }
        worst = std::max(worst, meter.worstMs());
        sum += meter.worstMs();
    }
    state.counters["worst_stall_ms"] = worst;
    state.counters["mean_stall_ms"] = benchmark::Counter(sum, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FourProbesEventLoopStall)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same meter over an idle loop for as long as a round of probes takes: what the
// machine's own load costs the heartbeat, to read the figures above against.
void BM_IdleEventLoopStall(benchmark::State& state) {
    double worst = 0;
    double sum = 0;
    for (auto _ : state) {
        StallMeter meter;
        orvanel::testing::runSync([]() -> QCoro::Task<void> { co_await QCoro::sleepFor(300ms); }());
        worst = std::max(worst, meter.worstMs());
        sum += meter.worstMs();
    }
    state.counters["worst_stall_ms"] = worst;
    state.counters["mean_stall_ms"] = benchmark::Counter(sum, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_IdleEventLoopStall)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
