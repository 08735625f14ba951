// BM_LoginFirstFrame: from the app root's construction to the login screen's first frame
// (the window rendered once the screen exists), offscreen with the software renderer, over
// the in-process channels and the host double. The time is the mean of five starts in one
// process, the later ones warm (types loaded, fonts open, caches filled); the counter
// "cold_ms" is the first start alone, the one a user waits for. The counter "rss_mib" is the
// process's resident memory after the last frame.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <chrono>
#include <memory>

#include "apps/client/platform/testing/fake_host.h"
#include "apps/client/platform/testing/local_app_data_scope.h"
#include "apps/client/ui/foundation/theme/motion.h"
#include "apps/client/ui/shell/orvanel_app.h"
#include "apps/client/ui/ui_module.h"
#include "bench/ui_bench_main.h"
#include "core/app_core/testing/run_sync.h"
#include "engine/qt/in_process_channel_pair.h"

namespace {

using namespace orvanel;
using Clock = std::chrono::steady_clock;

double residentMib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

bool hasLogin(QQuickItem* item) {
    if (item == nullptr) return false;
    if (item->objectName() == QLatin1String("login") && item->isVisible()) return true;
    for (QQuickItem* child : item->childItems()) {
        if (hasLogin(child)) return true;
    }
    return false;
}

void BM_LoginFirstFrame(benchmark::State& state) {
    double coldMs = -1;
    for (auto _ : state) {
        testing::LocalAppDataScope scope;
        engine::InProcessChannelPair pair;
        testing::FakeHost host(pair.host());
        QQmlEngine engine;
        QQuickWindow window;
        window.resize(800, 600);
        prepareUiEngine(engine);
        window.show();
        window.contentItem()->setSize(window.size());
        OrvanelAppOptions options;
        options.composition.messenger = &pair.application();
        options.preferredLanguages = [] { return QStringList{"en-US"}; };

        const auto start = Clock::now();
        auto app = std::make_unique<OrvanelApp>(engine, window.contentItem(), options);
        if (!testing::waitUntil([&] { return hasLogin(window.contentItem()); })) {
            state.SkipWithError("the login screen did not appear");
            return;
        }
        const QImage frame = window.grabWindow();
        const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (frame.isNull()) {
            state.SkipWithError("no frame");
            return;
        }
        state.SetIterationTime(elapsed);
        if (coldMs < 0) coldMs = elapsed * 1000;
        state.counters["cold_ms"] = coldMs;
        state.counters["rss_mib"] = residentMib();
        app.reset();
        pair.shutdownHost();
    }
}
BENCHMARK(BM_LoginFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return orvanel::bench::runUiBenchmarks(argc, argv);
}
