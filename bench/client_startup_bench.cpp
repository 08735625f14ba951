// Start-up cost of the whole client against a bare Qt Quick window, and the memory one web
// view window adds. Without arguments it drives the runs: the service double with the
// demo's settings, then 10 alternating child runs of each kind, each printing
// "<milliseconds from the top of main to the first frameSwapped> <VmRSS KiB at that frame>",
// then the medians and their ratio; then one client run that opens and closes a web view
// window and prints the proportional set size of its process tree before, during and after.
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMetaObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/qt/engine_project.h"
#include "host/entry/linux/host_window.h"
#include "tessaline/plugin/tessaline_plugin.h"
#include "tessaline/plugin/window_backend.h"
#include "tools/service_double/harness/demo_service.h"

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point topOfMain;

long statusKib(const QString& path, const QByteArray& field) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field)) return line.mid(field.size()).trimmed().split(' ').first().toLong();
    }
    return 0;
}

long vmRssKib() {
    return statusKib(QStringLiteral("/proc/self/status"), "VmRSS:");
}

// PSS of this process and all its descendants (the browser engine's helpers).
long treePssKib() {
    std::vector<qint64> tree{QCoreApplication::applicationPid()};
    bool grew = true;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    while (grew) {
        grew = false;
        for (const QString& entry : entries) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number || std::find(tree.begin(), tree.end(), pid) != tree.end()) continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly)) continue;
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 &&
                std::find(tree.begin(), tree.end(), fields[1].toLongLong()) != tree.end()) {
                tree.push_back(pid);
                grew = true;
            }
        }
    }
    long total = 0;
    for (const qint64 pid : tree)
        total += statusKib(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss:");
    return total;
}

void reportFirstFrame(QQuickWindow& window, std::function<void()> then) {
    // Under the threaded loop frameSwapped comes from the render thread: take the time
    // there, the rest on the UI thread.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [connection, &window, then] {
            if (!*connection) return;
            QObject::disconnect(*connection);
            *connection = {};
            const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - topOfMain).count();
            QMetaObject::invokeMethod(
                &window,
                [elapsed, then] {
                    std::printf("%.1f %ld\n", elapsed, vmRssKib());
                    std::fflush(stdout);
                    then();
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

int runBare(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(800, 600);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nRectangle { color: \"#2060a0\"; width: 800; height: 600 }", QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (root == nullptr) return 1;
    root->setParentItem(window.contentItem());
    reportFirstFrame(window, [] { QCoreApplication::quit(); });
    window.show();
    return application.exec();
}

class QuietEvents final : public orvanel::tessaline::plugin::WindowEvents {
public:
    void windowClosed(std::int64_t) override { closed = true; }
    void navigationStateChanged(std::int64_t, bool, bool, bool isLoading, const std::string&,
                                const std::string&) override {
        if (!isLoading) loaded = true;
    }
    void loadError(std::int64_t, const std::string&, const std::string&, const std::string&) override {
        loaded = true;
    }
    bool allowNavigation(std::int64_t, const std::string&) override { return true; }
    bool loaded = false;
    bool closed = false;
};

void waitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// One web view window, as the support chat opens it: the process tree's PSS before, once
// its page has loaded, and after it closed and its helpers had time to end. "During" and
// "after" include the shared OpenGL context the first load makes.
void measureWebView() {
    const QString library = QCoreApplication::applicationDirPath() + "/data/" +
                            QLatin1String(orvanel::host::kTessalineWebEngineLibrary);
    QuietEvents events;
    const long before = treePssKib();
    auto backend = orvanel::tessaline::plugin::backendLibraryLoader(library)(events);
    if (!backend) {
        std::printf("no web view library at %s\n", qPrintable(library));
        return;
    }
    QTemporaryDir profile;
    orvanel::tessaline::plugin::WindowSettings settings;
    settings.width = 430;
    settings.height = 640;
    settings.title = "Crisp";
    settings.userDataFolder = profile.path().toStdString();
    backend->create(1, settings);
    backend->launch(1, "data:text/html,<p>chat</p>");
    waitFor([&] { return events.loaded; }, 60000);
    waitFor([] { return false; }, 1000);
    const long during = treePssKib();
    backend->close(1);
    waitFor([&] { return events.closed; }, 10000);
    waitFor([] { return false; }, 3000);
    const long after = treePssKib();
    std::printf("pss_kib %ld %ld %ld\n", before, during, after);
    std::fflush(stdout);
}

int runClient(int argc, char** argv, bool webView) {
    // As the UI role starts.
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    orvanel::host::HostWindow window(orvanel::engine::EngineProject::ForDataDirectory(
        QCoreApplication::applicationDirPath().toStdString(), {}));
    if (!window.Create()) return 1;
    reportFirstFrame(*window.window(), [webView] {
        if (webView) measureWebView();
        QCoreApplication::quit();
    });
    window.Show();
    const int status = application.exec();
    window.Destroy();
    return status;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int drive(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    constexpr int kRuns = 10;
    const orvanel::testing::DemoService service;
    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QUICK_BACKEND", "software");
    environment.insert("ORVANEL_LOCAL_APPDATA", data.path());
    for (const auto& [name, value] : service.environment()) environment.insert(name, value);
    // The web view engine refuses to run as root with its sandbox on.
    if (::getuid() == 0) environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");

    const auto runChild = [&](const QString& mode) -> QByteArray {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {mode});
        child.waitForFinished(180000);
        return child.readAllStandardOutput();
    };
    std::vector<double> clientMs, clientRss, bareMs, bareRss;
    for (int i = 0; i < kRuns; ++i) {
        for (const QString& mode : {QStringLiteral("--client"), QStringLiteral("--bare")}) {
            const QList<QByteArray> figures = runChild(mode).trimmed().split(' ');
            if (figures.size() != 2) {
                std::fprintf(stderr, "%s run %d gave no figures\n", qPrintable(mode), i + 1);
                return 1;
            }
            (mode == "--client" ? clientMs : bareMs).push_back(figures[0].toDouble());
            (mode == "--client" ? clientRss : bareRss).push_back(figures[1].toDouble() / 1024.0);
        }
    }
    const double cm = median(clientMs), cr = median(clientRss), bm = median(bareMs), br = median(bareRss);
    std::printf("first frame (median of %d): client %.1f ms, bare Qt Quick %.1f ms, ratio %.2f\n", kRuns, cm,
                bm, cm / bm);
    std::printf("VmRSS at first frame (median of %d): client %.1f MiB, bare Qt Quick %.1f MiB, ratio %.2f\n",
                kRuns, cr, br, cr / br);
    const QList<QByteArray> lines = runChild(QStringLiteral("--client-webview")).trimmed().split('\n');
    const QList<QByteArray> pss = lines.last().split(' ');
    if (pss.size() == 4 && pss[0] == "pss_kib") {
        std::printf(
            "PSS of the process tree, one web view window: before %.1f MiB, during %.1f MiB, after %.1f "
            "MiB\n",
            pss[1].toDouble() / 1024.0, pss[2].toDouble() / 1024.0, pss[3].toDouble() / 1024.0);
    } else {
        std::printf("web view: %s\n", lines.last().constData());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    topOfMain = Clock::now();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--bare") return runBare(argc, argv);
    if (mode == "--client") return runClient(argc, argv, false);
    if (mode == "--client-webview") return runClient(argc, argv, true);
    return drive(argc, argv);
}
