#include "tessaline/plugin/tessaline_plugin.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QOpenGLContext>
#include <map>
#include <optional>

#include "engine/core/method_channel.h"

namespace {

// The application's navigation callback, registered once the package is first used.
std::int32_t (*navigationCallback)(std::int64_t, const char*, std::int32_t) = nullptr;
std::uint64_t navigationGeneration = 0;

}  // namespace

// Qt Gui's own setter for the context every later OpenGL context shares with; Qt WebEngine
// declares it the same way.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

extern "C" std::uint64_t tessaline_navigation_register(
    void*, std::int64_t, std::int32_t (*callback)(std::int64_t, const char*, std::int32_t), std::int32_t) {
    if (!callback) return 0;
    navigationCallback = callback;
    return ++navigationGeneration;
}

extern "C" std::int32_t tessaline_navigation_complete(std::uint64_t, std::uint64_t, std::int32_t) {
    return 0;
}

namespace orvanel::tessaline::plugin {

namespace {

using engine::Value;
using engine::ValueMap;

std::optional<std::int64_t> integer(const ValueMap* fields, std::string_view key) {
    const Value* value = fields ? fields->find(key) : nullptr;
    return value ? value->toInteger() : std::nullopt;
}

std::string text(const ValueMap* fields, std::string_view key) {
    const Value* value = fields ? fields->find(key) : nullptr;
    return value && value->string() ? *value->string() : std::string();
}

bool flag(const ValueMap* fields, std::string_view key) {
    const Value* value = fields ? fields->find(key) : nullptr;
    return value && value->toBool() == std::optional<bool>(true);
}

class TessalinePlugin final : public engine::Plugin, private WindowEvents {
public:
    TessalinePlugin(engine::BinaryMessenger& messenger, BackendLoader loader)
        : _channel(messenger, "tessaline"), _loader(std::move(loader)) {
        _channel.setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
            _handle(call, std::move(result));
        });
    }

private:
    WindowBackend* _backend() {
        if (!_loadTried) {
            _loadTried = true;
            _loaded = _loader ? _loader(*this) : nullptr;
        }
        return _loaded.get();
    }

    void _handle(const engine::MethodCall& call, engine::MethodResult result) {
        const ValueMap* fields = call.arguments.map();
        if (call.method == "isWebviewAvailable") {
            result.success(_backend() != nullptr);
            return;
        }
        if (call.method == "create") {
            WindowBackend* backend = _backend();
            if (!backend) {
                result.error("webview_unavailable", "Web view windows are not available");
                return;
            }
            WindowSettings settings;
            settings.width = static_cast<int>(integer(fields, "windowWidth").value_or(800));
            settings.height = static_cast<int>(integer(fields, "windowHeight").value_or(600));
            settings.title = text(fields, "title");
            settings.openHidden = flag(fields, "openHidden");
            settings.openMaximized = flag(fields, "openMaximized");
            settings.userDataFolder = text(fields, "userDataFolderWindows");
            settings.bridgeScript = text(fields, "javaScriptBridge");
            const std::int64_t id = _nextId++;
            if (!backend->create(id, settings)) {
                result.error("create_failed", "The window could not be created");
                return;
            }
            _open[id] = false;
            result.success(ValueMap{{"id", Value(id)}});
            return;
        }
        auto viewId = integer(fields, "viewId");
        if (call.method != "launch" && call.method != "setUrlRequestEnabled" && call.method != "close") {
            result.notImplemented();
            return;
        }
        if (!viewId || !_open.contains(*viewId) || !_loaded) {
            result.error("unknown_view", "No open window has this id");
            return;
        }
        if (call.method == "launch") {
            if (!_loaded->launch(*viewId, text(fields, "url"))) {
                result.error("launch_failed", "The address could not be loaded");
                return;
            }
        } else if (call.method == "setUrlRequestEnabled") {
            _open[*viewId] = flag(fields, "enabled");
        } else if (!_loaded->close(*viewId)) {
            result.error("close_failed", "The window could not be closed");
            return;
        }
        result.success();
    }

    void _send(const char* method, ValueMap arguments) {
        _channel.invokeMethod(method, Value(std::move(arguments)));
    }

    void windowClosed(std::int64_t id) override {
        _open.erase(id);
        _send("onWindowClose", {{"id", Value(id)}});
    }

    void navigationStateChanged(std::int64_t id, bool canGoBack, bool canGoForward, bool isLoading,
                                const std::string& url, const std::string& title) override {
        _send("onNavigationStateChanged", {{"id", Value(id)},
                                           {"canGoBack", Value(canGoBack)},
                                           {"canGoForward", Value(canGoForward)},
                                           {"isLoading", Value(isLoading)},
                                           {"url", Value(url)},
                                           {"title", Value(title)}});
    }

    void loadError(std::int64_t id, const std::string& url, const std::string& kind,
                   const std::string& description) override {
        _send("onLoadError", {{"id", Value(id)},
                              {"url", Value(url)},
                              {"kind", Value(kind)},
                              {"description", Value(description)}});
    }

    bool allowNavigation(std::int64_t id, const std::string& url) override {
        auto window = _open.find(id);
        if (window == _open.end() || !window->second) return true;
        // A window that asked for decisions has a rule to keep: without a decider to ask (a
        // second copy of this library, or a registration that never came) it goes nowhere.
        if (!navigationCallback) return false;
        return navigationCallback(id, url.data(), static_cast<std::int32_t>(url.size())) == 1;
    }

    engine::MethodChannel _channel;
    BackendLoader _loader;
    bool _loadTried = false;
    std::int64_t _nextId = 1;
    std::map<std::int64_t, bool> _open;  // id -> decisions asked of the application
    // Last, so that its windows go first.
    std::unique_ptr<WindowBackend> _loaded;
};

QOpenGLContext* sharedContext = nullptr;

void deleteSharedContext() {
    if (QOpenGLContext::globalShareContext() == sharedContext) qt_gl_set_global_share_context(nullptr);
    delete sharedContext;
    sharedContext = nullptr;
}

// The browser engine renders through a context shared with Qt's and fails without one. Made
// here, when the first web view is wanted, rather than with Qt::AA_ShareOpenGLContexts
// before the application exists: that attribute makes the context at once and loads the
// OpenGL driver into every start, even when no web view is ever opened and the windows
// draw without OpenGL. Contexts made before this one (the main window's) need not share.
void ensureSharedOpenGLContext() {
    if (QOpenGLContext::globalShareContext() != nullptr) return;
    sharedContext = new QOpenGLContext;
    sharedContext->setFormat(QSurfaceFormat::defaultFormat());
    // Set even when it cannot be created (no OpenGL at all): the engine then renders in
    // software and only needs the context's format.
    sharedContext->create();
    qt_gl_set_global_share_context(sharedContext);
    // Added before the engine's clean-up routine, so it runs after that one.
    qAddPostRoutine(deleteSharedContext);
}

}  // namespace

BackendLoader backendLibraryLoader(QString libraryPath) {
    return [libraryPath](WindowEvents& events) -> std::unique_ptr<WindowBackend> {
        // No engine to load, no context to make: that would load the OpenGL driver for nothing.
        if (!QFileInfo::exists(libraryPath)) return nullptr;
        ensureSharedOpenGLContext();
        QLibrary library(libraryPath);
        // The browser engine cannot be unloaded once it has started.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load()) return nullptr;
        auto create = reinterpret_cast<CreateBackend>(library.resolve(kCreateBackendExport));
        if (!create) return nullptr;
        return std::unique_ptr<WindowBackend>(create(&events));
    };
}

engine::PluginFactory tessalinePluginFactory(BackendLoader loader) {
    return [loader](engine::BinaryMessenger& messenger) -> std::unique_ptr<engine::Plugin> {
        return std::make_unique<TessalinePlugin>(messenger, loader);
    };
}

}  // namespace orvanel::tessaline::plugin
