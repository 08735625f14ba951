/*
 * Keeps the application's web view windows by view id and links to the native plug-in through a
 * transport made on first use. createWebview sends the configuration with a bridge script holding
 * a fresh token, and _adopt turns the answer into a WebviewImpl, registered unless it is already
 * closed. Plug-in calls arrive in dispatchEvent, which routes each window event to its registered
 * view. Close events for unknown ids are kept while any create is pending, so a window that closes
 * before its create answer arrives is marked closed rather than registered.
 */
#include "tessaline/browser_runtime.h"

#include <QtGlobal>

#include "engine/calls/channel_errors.h"
#include "tessaline/bridge_script.h"

namespace orvanel::tessaline {

BrowserRuntime::BrowserRuntime(engine::BinaryMessenger& messenger, NavigationBinder binder,
                               ErrorReporter reporter)
    : _messenger(messenger), _binder(std::move(binder)), _reporter(std::move(reporter)) {
    if (!_reporter) {
        _reporter = [](std::exception_ptr, const std::string& context) {
            qWarning("tessaline: a failure while %s", context.c_str());
        };
    }
}

NativeTransport& BrowserRuntime::_ensureTransport() {
    // The callbacks capture this and route plug-in calls to dispatchEvent and navigation questions
    // to decideNavigation.
    if (!_transport) {
        _transport = std::make_shared<NativeTransport>(
            _messenger,
            [this](const engine::MethodCall& call, engine::MethodResult result) {
                dispatchEvent(call, std::move(result));
            },
            _binder,
            [this](std::int64_t viewId, const std::string& url) { return decideNavigation(viewId, url); });
    }
    return *_transport;
}

QCoro::Task<bool> BrowserRuntime::isWebviewAvailable() {
    NativeTransport& transport = _ensureTransport();
    std::string method = "isWebviewAvailable";
    engine::Value arguments;
    auto answer = co_await transport.call(method, arguments);
    // A missing, non-boolean or false answer all read as false.
    bool available = answer.toBool() == std::optional<bool>(true);
    co_return available;
}

QCoro::Task<std::shared_ptr<WebviewImpl>> BrowserRuntime::createWebview(CreateConfiguration configuration) {
    _ensureTransport();
    // The local shared copy keeps the transport alive across the await.
    std::shared_ptr<NativeTransport> transport = _transport;
    engine::ValueMap map = configuration.toMap();
    // The same token goes into the page's script and to the view made by _adopt.
    std::string token = makeBridgeToken();
    map.set("javaScriptBridge", bridgeScript(token));
    engine::Value arguments(std::move(map));
    std::string method = "create";

    ++_pendingCreates;
    std::shared_ptr<WebviewImpl> view;
    std::exception_ptr failure;
    try {
        auto answer = co_await transport->call(method, arguments);
        view = _adopt(answer, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared only when no create is in flight; with two overlapping creates, a recorded close
    // stays until both finish.
    if (--_pendingCreates == 0) _closedDuringCreate.clear();
    if (failure) std::rethrow_exception(failure);
    co_return view;
}

std::shared_ptr<WebviewImpl> BrowserRuntime::_adopt(const engine::Value& answer, std::string token) {
    const engine::ValueMap* fields = answer.map();
    const engine::Value* id = fields ? fields->find("id") : nullptr;
    // The id must be an integer; windowHandle may be absent or null, but any other value must be
    // an integer.
    if (!id || !id->toInteger()) throw UnexpectedChannelValue("Native create returned no browser ID");
    if (const engine::Value* handle = fields->find("windowHandle");
        handle && !handle->isNull() && !handle->toInteger())
        throw UnexpectedChannelValue("Native create returned a window handle that is not an integer");
    std::int64_t viewId = *id->toInteger();
    auto view = std::make_shared<WebviewImpl>(viewId, std::move(token), _transport);
    const engine::Value* closed = fields->find("closed");
    bool closedAtCreate = closed && closed->toBool() == std::optional<bool>(true);
    // Consumes a close recorded during the create; a closed view is never registered, so later
    // events for its id take the unknown-id path.
    if (_closedDuringCreate.erase(viewId) > 0) closedAtCreate = true;
    if (closedAtCreate) {
        view->markClosed();
    } else {
        _browsers[viewId] = view;
    }
    return view;
}

bool BrowserRuntime::decideNavigation(std::int64_t viewId, const std::string& url) {
    auto found = _browsers.find(viewId);
    if (found == _browsers.end()) return true;
    // The window may close inside its own decision function.
    std::shared_ptr<WebviewImpl> view = found->second;
    if (view->isClosed() || !view->onUrlRequest()) return true;
    UrlRequestDecision decide = view->onUrlRequest();
    try {
        return decide(url);
    } catch (...) {
        // The decision is the window's only check on where its page goes: when it cannot be
        // made, the page stays where it is.
        _reporter(std::current_exception(), "deciding a navigation");
        return false;
    }
}

namespace {

// An absent or non-string value gives nullopt, which text turns into an empty string.
std::optional<std::string> optionalText(const engine::ValueMap& fields, std::string_view key) {
    const engine::Value* value = fields.find(key);
    if (!value || !value->string()) return std::nullopt;
    return *value->string();
}

std::string text(const engine::ValueMap& fields, std::string_view key) {
    return optionalText(fields, key).value_or("");
}

bool flag(const engine::ValueMap& fields, std::string_view key) {
    const engine::Value* value = fields.find(key);
    return value && value->toBool() == std::optional<bool>(true);
}

}  // namespace

void BrowserRuntime::dispatchEvent(const engine::MethodCall& call, engine::MethodResult result) {
    static const engine::ValueMap empty;
    // Null arguments become an empty map, which then fails the id check; non-map arguments give no
    // map.
    const engine::ValueMap* fields = call.arguments.isNull() ? &empty : call.arguments.map();
    const engine::Value* idValue = fields ? fields->find("id") : nullptr;
    if (!idValue || !idValue->toInteger()) {
        result.error("invalid_arguments", "the call carries no integer view id");
        return;
    }
    std::int64_t viewId = *idValue->toInteger();
    const std::string& method = call.method;

    auto found = _browsers.find(viewId);
    if (found == _browsers.end()) {
        // For an unknown id, onUrlRequest answers true, as decideNavigation does, and other
        // methods are acknowledged without effect.
        if (method == "onWindowClose" && _pendingCreates > 0) _closedDuringCreate.insert(viewId);
        if (method == "onUrlRequest") {
            result.success(true);
        } else {
            result.success();
        }
        return;
    }
    std::shared_ptr<WebviewImpl> view = found->second;

    if (method == "onWindowClose") {
        _browsers.erase(found);
        view->markClosed();
        result.success();
    } else if (method == "onUrlRequest") {
        result.success(decideNavigation(viewId, text(*fields, "url")));
    } else if (method == "onNavigationStateChanged") {
        // A view still registered but closed gets its events acknowledged without delivery.
        if (!view->isClosed()) {
            WebviewNavigationState state;
            state.canGoBack = flag(*fields, "canGoBack");
            state.canGoForward = flag(*fields, "canGoForward");
            state.isLoading = flag(*fields, "isLoading");
            state.url = optionalText(*fields, "url");
            state.title = optionalText(*fields, "title");
            view->publishNavigationState(std::move(state));
        }
        result.success();
    } else if (method == "onLoadError") {
        if (!view->isClosed()) {
            view->emitLoadError({text(*fields, "url"), loadErrorKindNamed(text(*fields, "kind")),
                                 text(*fields, "description")});
        }
        result.success();
    } else if (method == "onJavaScriptMessage") {
        if (!view->isClosed())
            view->handlePageMessage(text(*fields, "message"), optionalText(*fields, "source"));
        result.success();
    } else if (method == "runJavaScriptTextInputPanelWithPrompt") {
        // A text prompt is answered with its own default text.
        result.success(text(*fields, "defaultText"));
    } else {
        result.notImplemented();
    }
}

}  // namespace orvanel::tessaline
