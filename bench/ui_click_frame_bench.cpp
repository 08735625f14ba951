// BM_ConnectClickToFrame: from the click on the connection button (press, then release) to
// the first frame drawn with the status line changed to "Connecting…" and the spinner
// shown, offscreen with the software renderer, the app signed in over scripted services
// and the host double, which holds the connect so that the page stays on "Connecting…".
// Argument 0: the machine as it is; 1: loaded, with two busy threads per core in this
// process. The counter "frames" is how many frames were drawn from the click to that one
// (1: the next frame). Between clicks the connect is let through and the connection ended.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "apps/client/application/session_controller.h"
#include "apps/client/platform/testing/fake_host.h"
#include "apps/client/platform/testing/local_app_data_scope.h"
#include "apps/client/services/testing/control_plane_fakes.h"
#include "apps/client/services/testing/gated_probe.h"
#include "apps/client/ui/shell/orvanel_app.h"
#include "apps/client/ui/ui_module.h"
#include "bench/ui_bench_main.h"
#include "core/app_core/async/spawn.h"
#include "core/app_core/testing/run_sync.h"
#include "engine/qt/in_process_channel_pair.h"

namespace {

using namespace orvanel;
using Clock = std::chrono::steady_clock;

// Searches depth-first in child order and returns the first match; an invisible item ends the
// search of its whole subtree, so a matching child under a hidden parent is never returned.
QQuickItem* visibleItem(QQuickItem* item, const QString& key) {
    if (item == nullptr || !item->isVisible()) return nullptr;
    if (item->objectName() == key) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = visibleItem(child, key)) return found;
    }
    return nullptr;
}

// The app root signed in on the connect page, made once for all the runs.
class SignedInApp {
public:
    // Everything is scripted before the app is built, because the app reads the manifest, session
    // and gateway state as it starts. The constructor then waits for the login screen, signs in,
    // and waits again. If any wait fails, `ready` stays false and every run skips.
    SignedInApp() {
        window.resize(800, 600);
        controlPlane->scriptManifest({fakes::endpoint("primary", 1)});
        ClientSnapshot snapshot = fakes::usableSnapshot();
        // Widened before shifting, since 100 << 30 does not fit in a 32-bit int: the account shows
        // 60 GiB left of 100 GiB.
        snapshot.account.totalBytes = std::int64_t(100) << 30;
        snapshot.account.remainingBytes = std::int64_t(60) << 30;
        controlPlane->scriptSession(fakes::session("token", fakes::endpoint("primary", 1), snapshot));
        gateways.state().lastSnapshot = snapshot;
        for (const auto& node : snapshot.nodes) probe->open(node.id);
        OrvanelAppOptions options;
        options.composition.messenger = &pair.application();
        options.composition.clock = [] { return fakes::kNow; };
        options.composition.controlPlane = controlPlane;
        options.composition.gatewayFactory = gateways.factory();
        options.composition.nodeProbe = probe;
        options.preferredLanguages = [] { return QStringList{"en-US"}; };
        prepareUiEngine(engine);
        window.show();
        window.contentItem()->setSize(window.size());
        app = std::make_unique<OrvanelApp>(engine, window.contentItem(), options);
        // Logging in before initialization ends could race the app's own start, so both conditions
        // are required.
        const auto started = [&] { return has("login") && !app->controller().initializing(); };
        if (!testing::waitUntil(started)) return;
        spawn(app->controller().login("user@example.com", "secret"));
        ready = testing::waitUntil([&] { return has("connection-button") && !app->controller().busy(); });
    }
    // The app holds the pair's application channel, so it goes before the host side is shut down.
    // The remaining members are then destroyed in reverse declaration order.
    ~SignedInApp() {
        app.reset();
        pair.shutdownHost();
    }

    bool has(const QString& key) { return visibleItem(window.contentItem(), key) != nullptr; }
    QQuickItem* item(const QString& key) { return visibleItem(window.contentItem(), key); }

    // The press and the release are sent synchronously at the target's centre, so the button has
    // handled the click before `click` returns. The release carries no held buttons.
    void click(QQuickItem* target) {
        const QPointF scene = target->mapToScene({target->width() / 2, target->height() / 2});
        const QPoint global = window.mapToGlobal(scene.toPoint());
        QMouseEvent press(QEvent::MouseButtonPress, scene, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, scene, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
    }

    // The declaration order is the construction order: the host is built on the pair's host side.
    testing::LocalAppDataScope scope;
    engine::InProcessChannelPair pair;
    testing::FakeHost host{pair.host()};
    QQmlEngine engine;
    QQuickWindow window;
    std::shared_ptr<fakes::FakeControlPlane> controlPlane = std::make_shared<fakes::FakeControlPlane>();
    fakes::FakeGatewayFactory gateways;
    std::shared_ptr<fakes::GatedProbe> probe = std::make_shared<fakes::GatedProbe>();
    std::unique_ptr<OrvanelApp> app;
    bool ready = false;
};

// Made on the first run and shared by both arguments. It is deleted by the clean-up that
// `runUiBenchmarks` calls while the QGuiApplication still exists.
SignedInApp* signedInApp = nullptr;

// Busy threads that take their share of every core until destroyed.
class Load {
public:
    // Each thread spins until the destructor sets `_stop` and joins it. A relaxed load is enough
    // because the flag publishes no other data.
    explicit Load(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) {
            _threads.emplace_back([this] {
                while (!_stop.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~Load() {
        _stop = true;
        for (auto& thread : _threads) thread.join();
    }

private:
    std::atomic<bool> _stop{false};
    std::vector<std::thread> _threads;
};

void BM_ConnectClickToFrame(benchmark::State& state) {
    if (signedInApp == nullptr) signedInApp = new SignedInApp();
    SignedInApp& ui = *signedInApp;
    if (!ui.ready) {
        state.SkipWithError("the connect page did not appear");
        return;
    }
    std::optional<Load> load;
    // `hardware_concurrency` may return 0, so at least one core is assumed. With 8 cores, 16
    // threads spin.
    if (state.range(0) == 1) load.emplace(2 * std::max(1u, std::thread::hardware_concurrency()));
    SessionController& controller = ui.app->controller();
    double frames = 0;
    // A spinner that is still fading from the last run must reach opacity 0. Otherwise the frame
    // check below could mistake it for the new one.
    const auto idle = [&] {
        QQuickItem* spinner = ui.item("connection-progress");
        return controller.status() == ConnectionStatus::disconnected && !controller.busy() &&
               !controller.operationRunning() && !controller.reconciling() && !controller.initializing() &&
               (spinner == nullptr || spinner->opacity() == 0);
    };
    for (auto _ : state) {
        if (!testing::waitUntil(idle)) {
            state.SkipWithError("the page did not settle disconnected");
            break;
        }
        QQuickItem* button = ui.item("connection-button");
        QQuickItem* status = ui.item("connection-status");
        if (!button || !status) {
            state.SkipWithError("no connection button");
            break;
        }
        const QString before = status->property("text").toString();
        // The gate holds the host's answer to the connect, so the page stays on its connecting
        // state until `gate->open()`.
        auto gate = std::make_shared<testing::Gate>();
        ui.host.script(testing::FakeHost::kVpn, "connect", testing::FakeHost::Answer::success().heldBy(gate));

        // The basic render loop draws on this thread: the page can be read as it was drawn.
        int swapped = 0;
        // Set only by the first frame whose status text differs from the one before the click and
        // whose spinner is visible. Later frames are only counted in `swapped`.
        std::optional<Clock::time_point> shown;
        const auto connection = QObject::connect(&ui.window, &QQuickWindow::frameSwapped, [&] {
            ++swapped;
            if (shown) return;
            QQuickItem* spinner = ui.item("connection-progress");
            if (status->property("text").toString() != before && spinner && spinner->opacity() > 0)
                shown = Clock::now();
        });
        // Taken before the click, so the time includes delivering the press and release.
        const auto start = Clock::now();
        ui.click(button);
        const bool drawn = testing::waitUntil([&] { return shown.has_value(); });
        QObject::disconnect(connection);
        // The held connect is let through before leaving, so the controller is not left waiting on
        // it.
        if (!drawn) {
            gate->open();
            state.SkipWithError("no frame showed the connect under way");
            break;
        }
        // With manual time, only the click-to-frame span is reported; the settling below is
        // excluded.
        state.SetIterationTime(std::chrono::duration<double>(*shown - start).count());
        frames += swapped;

        // The connect completes and the connection is ended. Scripts are cleared first so that the
        // disconnect is not held, and the next run's idle wait covers the disconnect.
        gate->open();
        testing::waitUntil(
            [&] { return controller.status() == ConnectionStatus::connected && !controller.busy(); });
        ui.host.clearScripts();
        spawn(controller.toggleConnection());
    }
    // Averaged over iterations: 15 runs drawing 30 frames in all report 2.
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}
// Fixed at 15 runs per argument, each timed by `SetIterationTime`.
BENCHMARK(BM_ConnectClickToFrame)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return orvanel::bench::runUiBenchmarks(argc, argv, [] { delete signedInApp; });
}
