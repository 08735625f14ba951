// The client's start as the user-interface role does it (QApplication, the host window over
// the engine view, shown), in a program of its own beside data/ and runtime/, with phase
// marks. The application library is loaded before the view asks for it, so that its
// loading is a phase of its own; the view then finds it loaded. Inside the library's entry
// the phases are read from the objects the start creates: Qt's object hooks note when each
// object appears, and at the first frame the surviving ones are looked up by class.
//
// Prints the marks and the resident memory at the first frame and quits; with "--webview",
// then opens and closes one web view window and prints "pss_kib <before> <during> <after>"
// for the process tree.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLibrary>
#include <QQuickItem>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/startup/startup_marks.h"
#include "engine/qt/engine_project.h"
#include "host/entry/linux/host_window.h"
#include "tessaline/plugin/tessaline_plugin.h"
#include "tessaline/plugin/window_backend.h"

// Qt's hook table (qhooks_p.h): the entries a tool may set to hear of every QObject's
// construction and destruction.
QT_BEGIN_NAMESPACE
extern quintptr Q_CORE_EXPORT qtHookData[];
QT_END_NAMESPACE

namespace {

using namespace orvanel::bench;

enum HookIndex { kAddQObject = 3, kRemoveQObject = 4 };

std::mutex objectsMutex;
std::unordered_map<QObject*, long long>* objects = nullptr;

void noteAdded(QObject* object) {
    const long long now = monotonicNs();
    const std::lock_guard lock(objectsMutex);
    objects->emplace(object, now);
}

void noteRemoved(QObject* object) {
    const std::lock_guard lock(objectsMutex);
    objects->erase(object);
}

// When the first surviving object of `className` (or, with `item`, any item) appeared after
// `after`; 0 when none did.
long long firstAfter(const char* className, long long after, bool item = false) {
    const std::lock_guard lock(objectsMutex);
    long long first = 0;
    for (const auto& [object, created] : *objects) {
        if (created < after || (first != 0 && created >= first)) continue;
        const bool matches = item ? object->inherits("QQuickItem")
                                  : qstrcmp(object->metaObject()->className(), className) == 0;
        if (matches) first = created;
    }
    return first;
}

long statusKib(const QString& path, const QByteArray& field) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field)) return line.mid(field.size()).trimmed().split(' ').first().toLong();
    }
    return 0;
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

// One web view window, as the support chat opens it: the process tree's PSS before, once its
// page has loaded, and after it closed and its helpers had time to end. "During" and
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
}

}  // namespace

int main(int argc, char** argv) {
    const long long atMain = monotonicNs();
    objects = new std::unordered_map<QObject*, long long>();
    qtHookData[kAddQObject] = reinterpret_cast<quintptr>(&noteAdded);
    qtHookData[kRemoveQObject] = reinterpret_cast<quintptr>(&noteRemoved);
    const bool webView = argc > 1 && std::string(argv[1]) == "--webview";

    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const long long atApplication = monotonicNs();
    const auto project = orvanel::engine::EngineProject::ForDataDirectory(
        QCoreApplication::applicationDirPath().toStdString(), {});
    QLibrary library(QString::fromStdString(project.applicationLibrary));
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) return 1;
    const long long atLibrary = monotonicNs();
    orvanel::host::HostWindow window(project);
    if (!window.Create()) return 1;
    const long long atCreated = monotonicNs();
    onFirstFrame(*window.window(), [&](long long swapped) {
        const long rss = vmRssKib();
        const long long atRoot = firstAfter("orvanel::OrvanelApp", atLibrary);
        const long long atController = firstAfter("orvanel::SessionController", atRoot);
        printMark("main", atMain);
        printMark("application", atApplication);
        printMark("library", atLibrary);
        printMark("app_root", atRoot);
        printMark("composed", atController);
        printMark("first_item", firstAfter(nullptr, atController, true));
        printMark("created", atCreated);
        printMark("frame", swapped);
        std::printf("rss %ld\n", rss);
        if (webView) measureWebView();
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    window.Show();
    const int status = application.exec();
    qtHookData[kAddQObject] = 0;
    qtHookData[kRemoveQObject] = 0;
    window.Destroy();
    return status;
}
