/*
 * Renders preview fixtures to PNG files from the command line. --list prints each fixture name.
 * --all renders every fixture in zh, en and es, light and dark, into DIR as name-lang-theme.png,
 * and exits 1 if any render fails. Otherwise it renders the fixture named by --fixture to --out,
 * and exits 2 when no name matches.
 */
#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "apps/client/ui/ui_module.h"
#include "core/app_core/testing/run_sync.h"
#include "tools/ui_preview/fixtures.h"

namespace {

using namespace orvanel;

// Renders one fixture; false when its state was not reached.
bool render(const preview::Fixture& fixture, const QString& language, const QString& theme, QSize size,
            const QString& out) {
    // A missing or malformed --size leaves size invalid, so the fixture's own size is used.
    testing::UiHarness ui(size.isValid() ? size : fixture.size);
    if (!preview::reachFixture(fixture, ui, language, theme)) {
        std::fprintf(stderr, "fixture %s: state not reached\n", qPrintable(fixture.name));
        return false;
    }
    // The predicate is never true, so this only runs the event loop for about 150 ms, letting
    // pending frames run before the grab.
    testing::waitUntil([] { return false; }, std::chrono::milliseconds(150));
    const QImage image = ui.window().grabWindow();
    // A failed grab and a failed save are reported the same way.
    if (image.isNull() || !image.save(out)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(out));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    useBasicStyle();
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(uiFont());
    registerUiTypes();

    QCommandLineParser parser;
    parser.addOptions({{"fixture", "Fixture name.", "name"},
                       {"lang", "zh, en or es.", "code", "zh"},
                       {"theme", "light or dark.", "theme", "light"},
                       {"size", "WxH.", "size"},
                       {"out", "PNG file.", "file"},
                       {"list", "List the fixtures."},
                       {"all", "Render every fixture in every language and theme into DIR.", "dir"}});
    parser.addHelpOption();
    parser.process(app);

    if (parser.isSet("list")) {
        for (const auto& fixture : preview::fixtures()) std::printf("%s\n", qPrintable(fixture.name));
        return 0;
    }
    QSize size;
    if (parser.isSet("size")) {
        // For example, "1024x768" becomes QSize(1024, 768). Any other number of parts leaves the
        // size unset.
        const QStringList parts = parser.value("size").split('x');
        if (parts.size() == 2) size = QSize(parts[0].toInt(), parts[1].toInt());
    }
    if (parser.isSet("all")) {
        const QDir dir(parser.value("all"));
        // mkpath creates the directory along with any missing parents.
        QDir().mkpath(dir.path());
        bool ok = true;
        for (const auto& fixture : preview::fixtures()) {
            for (const QString language : {"zh", "en", "es"}) {
                for (const QString theme : {"light", "dark"}) {
                    const QString out =
                        dir.filePath(QStringLiteral("%1-%2-%3.png").arg(fixture.name, language, theme));
                    // render is called before "&& ok", so every file is still attempted after an
                    // earlier failure.
                    ok = render(fixture, language, theme, size, out) && ok;
                }
            }
        }
        return ok ? 0 : 1;
    }
    // A name that matches no fixture falls through to exit code 2.
    for (const auto& fixture : preview::fixtures()) {
        if (fixture.name == parser.value("fixture")) {
            return render(fixture, parser.value("lang"), parser.value("theme"), size, parser.value("out"))
                       ? 0
                       : 1;
        }
    }
    std::fprintf(stderr, "unknown fixture; --list names them\n");
    return 2;
}
