/*
 * Implements one browser window's side of the plug-in channel. Commands go out through _call,
 * which adds the view id and refuses to send once the window is closed. The runtime feeds plug-in
 * events back through markClosed, publishNavigationState, emitLoadError and handlePageMessage. A
 * window moves from open to closing to closed, and markClosed is the only step that sets _closed;
 * it also clears the handlers and the decision, settles closeCompleter and ends the load error
 * stream. Listener lists are copied before each notification, so listeners added during a callback
 * are not called in that round.
 */
#include "tessaline/webview.h"

#include "tessaline/native_transport.h"
#include "tessaline/page_message.h"

namespace orvanel::tessaline {

// other leaves the switch to share the final return, which also covers any value outside the
// enumeration.
std::string toString(WebviewLoadErrorKind kind) {
    switch (kind) {
        case WebviewLoadErrorKind::hostLookup:
            return "WebviewLoadErrorKind.hostLookup";
        case WebviewLoadErrorKind::connection:
            return "WebviewLoadErrorKind.connection";
        case WebviewLoadErrorKind::timeout:
            return "WebviewLoadErrorKind.timeout";
        case WebviewLoadErrorKind::certificate:
            return "WebviewLoadErrorKind.certificate";
        case WebviewLoadErrorKind::other:
            break;
    }
    return "WebviewLoadErrorKind.other";
}

// Names match exactly and without the "WebviewLoadErrorKind." prefix that toString adds, so
// feeding toString output back here yields other.
WebviewLoadErrorKind loadErrorKindNamed(const std::string& name) {
    if (name == "hostLookup") return WebviewLoadErrorKind::hostLookup;
    if (name == "connection") return WebviewLoadErrorKind::connection;
    if (name == "timeout") return WebviewLoadErrorKind::timeout;
    if (name == "certificate") return WebviewLoadErrorKind::certificate;
    return WebviewLoadErrorKind::other;
}

std::string toString(const WebviewLoadError& error) {
    return "WebviewLoadError(" + toString(error.kind) + ", " + error.url + ", " + error.description + ")";
}

WebviewImpl::WebviewImpl(std::int64_t viewId, std::string bridgeToken,
                         std::shared_ptr<NativeTransport> transport)
    : _viewId(viewId), _bridgeToken(std::move(bridgeToken)), _transport(std::move(transport)) {}

QCoro::Task<void> WebviewImpl::_call(std::string method, engine::ValueMap arguments) {
    // Checked before anything is built or sent, so a closed window never reaches the transport.
    if (_closed) throw WebviewClosedError(_viewId);
    engine::ValueMap withId;
    // Every call carries the window's viewId together with the caller's arguments.
    withId.set("viewId", _viewId);
    for (const auto& [key, value] : arguments) withId.set(key, value);
    engine::Value callArguments(std::move(withId));
    // Keeps the transport alive across the call even if the window is dropped meanwhile.
    std::shared_ptr<NativeTransport> transport = _transport;
    co_await transport->call(method, callArguments);
}

QCoro::Task<void> WebviewImpl::launch(std::string url) {
    engine::ValueMap arguments{{"url", engine::Value(url)},
                               {"triggerOnUrlRequestEvent", engine::Value(true)}};
    std::string method = "launch";
    co_await _call(method, arguments);
}

QCoro::Task<void> WebviewImpl::setOnUrlRequest(UrlRequestDecision decision) {
    if (_closed) co_return;
    // Only the first decision turns url requests on in the plug-in; later ones just replace the
    // stored function without another call.
    bool hadDecision = static_cast<bool>(_onUrlRequest);
    _onUrlRequest = std::move(decision);
    if (hadDecision) co_return;
    engine::ValueMap arguments{{"enabled", engine::Value(true)}};
    std::string method = "setUrlRequestEnabled";
    co_await _call(method, arguments);
}

QCoro::Task<void> WebviewImpl::close() {
    // _closing is set before the await so a second close during the call returns at once; it is
    // reset on failure so close can be retried, and on success it stays set until markClosed.
    if (_closed || _closing) co_return;
    _closing = true;
    try {
        engine::ValueMap arguments;
        std::string method = "close";
        co_await _call(method, arguments);
    } catch (...) {
        _closing = false;
        throw;
    }
}

void WebviewImpl::setMessageHandler(const std::string& name, PageMessageHandler handler) {
    if (_closed) return;
    _messageHandlers[name] = std::move(handler);
}

void WebviewImpl::addNavigationStateListener(std::function<void(const WebviewNavigationState&)> listener) {
    _stateListeners.push_back(std::move(listener));
}

void WebviewImpl::addLoadErrorListener(std::function<void(const WebviewLoadError&)> listener) {
    if (_loadErrorsClosed) return;
    _loadErrorListeners.push_back(std::move(listener));
}

void WebviewImpl::markClosed() {
    if (_closed) return;
    _closed = true;
    _closing = true;
    _messageHandlers.clear();
    _onUrlRequest = nullptr;
    // A window closed mid-load publishes one final state with isLoading false, before
    // closeCompleter resolves, so anyone waiting on the completer sees the stopped state.
    if (_navigationState.isLoading) {
        WebviewNavigationState stopped = _navigationState;
        stopped.isLoading = false;
        publishNavigationState(std::move(stopped));
    }
    _closeCompleter.resolve();
    _loadErrorsClosed = true;
    _loadErrorListeners.clear();
}

void WebviewImpl::publishNavigationState(WebviewNavigationState state) {
    // Equal states are dropped, so repeated identical reports from the plug-in notify no one.
    if (state == _navigationState) return;
    _navigationState = std::move(state);
    // Iterating a copy keeps the loop valid if a listener adds another listener.
    auto listeners = _stateListeners;
    for (const auto& listener : listeners) listener(_navigationState);
}

void WebviewImpl::emitLoadError(const WebviewLoadError& error) {
    if (_loadErrorsClosed) return;
    auto listeners = _loadErrorListeners;
    for (const auto& listener : listeners) listener(error);
}

void WebviewImpl::handlePageMessage(const std::string& message, const std::optional<std::string>& source) {
    // A message that fails parsing against this window's bridge token, or whose name has no
    // handler, is dropped without any notice.
    auto parsed = parsePageMessage(message, _bridgeToken);
    if (!parsed) return;
    auto handler = _messageHandlers.find(parsed->name);
    if (handler == _messageHandlers.end()) return;
    auto url = trustedPageUrl(parsed->url, source);
    // A copy: the handler may replace itself.
    PageMessageHandler call = handler->second;
    call(parsed->dataJson, url);
}

}  // namespace orvanel::tessaline
