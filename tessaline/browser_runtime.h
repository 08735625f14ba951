#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/core/method_channel.h"
#include "tessaline/create_configuration.h"
#include "tessaline/native_transport.h"
#include "tessaline/webview.h"

namespace orvanel::tessaline {

// Receives a failure the package caught where nobody awaits it, with what it was doing
// ("deciding a navigation"). The entry point hands it to the application's UI error hook.
using ErrorReporter = std::function<void(std::exception_ptr error, const std::string& context)>;

// The application's side of the web view windows: the open windows by view id, the calls
// of the plug-in and the navigation decisions. The composition root makes one; it must
// outlive its windows' pending calls, and the messenger must outlive it.
class BrowserRuntime {
public:
    // Without a reporter a caught failure is logged without its text.
    BrowserRuntime(engine::BinaryMessenger& messenger, NavigationBinder binder, ErrorReporter reporter = {});
    BrowserRuntime(const BrowserRuntime&) = delete;
    BrowserRuntime& operator=(const BrowserRuntime&) = delete;

    // True only when the plug-in answers true. The first call (of this or createWebview)
    // links the package to the plug-in; a failure of that passes on, and the next call tries
    // again.
    QCoro::Task<bool> isWebviewAvailable();
    // Opens a window. Plug-in errors pass on as channel errors; an answer without an integer
    // "id" raises UnexpectedChannelValue "Native create returned no browser ID".
    QCoro::Task<std::shared_ptr<WebviewImpl>> createWebview(CreateConfiguration configuration);

    // Where the plug-in's calls on "tessaline" arrive.
    void dispatchEvent(const engine::MethodCall& call, engine::MethodResult result);
    // Whether the window may go to the address. A window that is unknown, closed or has no
    // decision function allows; a decision function that fails refuses, and its failure is
    // reported.
    bool decideNavigation(std::int64_t viewId, const std::string& url);

    const std::map<std::int64_t, std::shared_ptr<WebviewImpl>>& browsers() const { return _browsers; }
    const std::set<std::int64_t>& closedDuringCreate() const { return _closedDuringCreate; }
    int pendingCreates() const { return _pendingCreates; }
    // Nothing until the package was first used.
    NativeTransport* transport() const { return _transport.get(); }

private:
    NativeTransport& _ensureTransport();
    std::shared_ptr<WebviewImpl> _adopt(const engine::Value& answer, std::string token);

    engine::BinaryMessenger& _messenger;
    NavigationBinder _binder;
    ErrorReporter _reporter;
    std::shared_ptr<NativeTransport> _transport;
    std::map<std::int64_t, std::shared_ptr<WebviewImpl>> _browsers;
    std::set<std::int64_t> _closedDuringCreate;
    int _pendingCreates = 0;
};

}  // namespace orvanel::tessaline
