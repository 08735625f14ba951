#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app_core/async/completion.h"
#include "engine/core/value.h"

namespace orvanel::tessaline {

class NativeTransport;

struct WebviewNavigationState {
    bool canGoBack = false;
    bool canGoForward = false;
    bool isLoading = false;
    std::optional<std::string> url;
    std::optional<std::string> title;

    friend bool operator==(const WebviewNavigationState&, const WebviewNavigationState&) = default;
};

enum class WebviewLoadErrorKind { hostLookup, connection, timeout, certificate, other };

// "WebviewLoadErrorKind." and the member name.
std::string toString(WebviewLoadErrorKind kind);
// The member of that name; any other text is `other`.
WebviewLoadErrorKind loadErrorKindNamed(const std::string& name);

struct WebviewLoadError {
    std::string url;
    WebviewLoadErrorKind kind = WebviewLoadErrorKind::other;
    std::string description;

    friend bool operator==(const WebviewLoadError&, const WebviewLoadError&) = default;
};

// "WebviewLoadError(<kind>, <url>, <description>)"
std::string toString(const WebviewLoadError& error);

// A window operation on a window that is already closed; nothing was sent to the plug-in.
class WebviewClosedError : public std::runtime_error {
public:
    explicit WebviewClosedError(std::int64_t viewId)
        : std::runtime_error("Browser " + std::to_string(viewId) + " has been closed") {}
};

// Answers whether the window may go to an address. Runs synchronously, while the browser
// waits for the answer.
using UrlRequestDecision = std::function<bool(const std::string& url)>;
// A page message that passed the bridge checks: the JSON text of its data, and its page address when that
// address has the sending page's origin.
using PageMessageHandler =
    std::function<void(const std::string& dataJson, const std::optional<std::string>& url)>;

class Webview {
public:
    virtual ~Webview() = default;
    virtual std::int64_t viewId() const = 0;
    virtual bool isClosed() const = 0;
    virtual QCoro::Task<void> launch(std::string url) = 0;
    virtual QCoro::Task<void> setOnUrlRequest(UrlRequestDecision decision) = 0;
    virtual QCoro::Task<void> close() = 0;
};

// One top-level browser window of the plug-in. Created by BrowserRuntime::createWebview; it
// goes from open to closed exactly once, when the plug-in reports the window closed.
class WebviewImpl final : public Webview {
public:
    WebviewImpl(std::int64_t viewId, std::string bridgeToken, std::shared_ptr<NativeTransport> transport);

    std::int64_t viewId() const override { return _viewId; }
    const std::string& bridgeToken() const { return _bridgeToken; }
    bool isClosed() const override { return _closed; }
    bool isClosing() const { return _closing; }

    // Throws WebviewClosedError on a closed window; plug-in errors pass on as channel errors.
    QCoro::Task<void> launch(std::string url) override;
    // Nothing on a closed window. The plug-in is asked for decisions from the first function on.
    QCoro::Task<void> setOnUrlRequest(UrlRequestDecision decision) override;
    // Nothing when closed or already closing. The window counts as closed only when the
    // plug-in confirms it.
    QCoro::Task<void> close() override;

    const UrlRequestDecision& onUrlRequest() const { return _onUrlRequest; }
    void setMessageHandler(const std::string& name, PageMessageHandler handler);
    bool hasMessageHandler(const std::string& name) const { return _messageHandlers.contains(name); }

    const WebviewNavigationState& navigationState() const { return _navigationState; }
    // Listeners are told only of a state that differs from the current one.
    void addNavigationStateListener(std::function<void(const WebviewNavigationState&)> listener);
    // Load errors as they come; the stream ends when the window closes.
    void addLoadErrorListener(std::function<void(const WebviewLoadError&)> listener);
    bool loadErrorsClosed() const { return _loadErrorsClosed; }
    // Settles when the window is closed.
    Completion<void> closeCompleter() const { return _closeCompleter; }

    // For the runtime: events of the plug-in.
    void markClosed();
    void publishNavigationState(WebviewNavigationState state);
    void emitLoadError(const WebviewLoadError& error);
    void handlePageMessage(const std::string& message, const std::optional<std::string>& source);

private:
    QCoro::Task<void> _call(std::string method, engine::ValueMap arguments);

    std::int64_t _viewId;
    std::string _bridgeToken;
    std::shared_ptr<NativeTransport> _transport;
    std::map<std::string, PageMessageHandler> _messageHandlers;
    bool _closed = false;
    bool _closing = false;
    UrlRequestDecision _onUrlRequest;
    Completion<void> _closeCompleter;
    WebviewNavigationState _navigationState;
    std::vector<std::function<void(const WebviewNavigationState&)>> _stateListeners;
    std::vector<std::function<void(const WebviewLoadError&)>> _loadErrorListeners;
    bool _loadErrorsClosed = false;
};

}  // namespace orvanel::tessaline
