// The application library's entry: the only symbol the library exports.
#include <QGuiApplication>
#include <QObject>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>
#include <QtGlobal>
#include <memory>

#include "apps/client/config/app_dependencies.h"
#include "apps/client/entry/runtime_hooks.h"
#include "apps/client/platform/qt_message_handler.h"
#include "apps/client/platform/url_launcher_client.h"
#include "apps/client/services/support_chat_window.h"
#include "apps/client/ui/shell/orvanel_app.h"
#include "apps/client/ui/ui_module.h"
#include "engine/qt/app_entry.h"
#include "tessaline/browser_runtime.h"
#include "tessaline/native_transport.h"

namespace orvanel {

namespace {

// The plug-in library beside the application library, which the executable has already
// loaded: binding it again by path reaches the same copy and its registered windows.
constexpr char kTessalinePluginLibrary[] = "libtessaline_plugin.so";

// What the entry mounts, owned by the window: the screens go before the web view runtime
// they open chat windows through, and both before the window's engine and channels.
class MountedApplication final : public QObject {
public:
    MountedApplication(QQuickWindow& window, std::unique_ptr<tessaline::BrowserRuntime> runtime)
        : QObject(&window), _runtime(std::move(runtime)) {}
    ~MountedApplication() override {
        _app.reset();
        _runtime.reset();
    }

    tessaline::BrowserRuntime& runtime() { return *_runtime; }
    void adopt(std::unique_ptr<OrvanelApp> app) { _app = std::move(app); }

private:
    std::unique_ptr<tessaline::BrowserRuntime> _runtime;
    std::unique_ptr<OrvanelApp> _app;
};

void mount(engine::AppEntryContext& context, const RuntimeErrorHooks& hooks) {
    registerUiTypes();
    QGuiApplication::setFont(uiFont());

    const QString pluginLibrary = QString::fromStdString(context.pluginPath) + QLatin1Char('/') +
                                  QLatin1String(kTessalinePluginLibrary);
    auto runtime = std::make_unique<tessaline::BrowserRuntime>(
        context.messenger, tessaline::pluginLibraryBinder(pluginLibrary),
        [hooks](std::exception_ptr error, const std::string&) { hooks.onUiError(std::move(error)); });
    auto* mounted = new MountedApplication(context.window, std::move(runtime));

    OrvanelAppOptions options;
    options.composition.messenger = &context.messenger;
    options.composition.launchExternally = channelUrlLauncher(context.messenger);
    options.composition.openSupportWindow = supportWindowOpener(mounted->runtime());
    options.onUiError = [hooks](std::exception_ptr error) { hooks.onUiError(std::move(error)); };

    QQuickItem* content = context.window.contentItem();
    content->setSize(context.window.size());
    // A brand that does not validate, or no local application data directory, raises while
    // the graph is built: the error goes to the ui hook and the window stays, empty.
    try {
        mounted->adopt(std::make_unique<OrvanelApp>(context.qmlEngine, content, std::move(options)));
    } catch (...) {
        hooks.onUiError(std::current_exception());
    }
}

}  // namespace

}  // namespace orvanel

extern "C" __attribute__((visibility("default"))) void orvanel_app_main(
    orvanel::engine::AppEntryContext* context) {
    // First, so that no Qt message of the start-up escapes unfiltered.
    qInstallMessageHandler(orvanel::handleQtMessage);
    orvanel::useBasicStyle();
    const orvanel::RuntimeErrorHooks hooks(orvanel::AppDependencies::diagnosticService());
    hooks.runGuarded([&] {
        hooks.install(context->qmlEngine, context->setErrorHook);
        orvanel::mount(*context, hooks);
    });
}
