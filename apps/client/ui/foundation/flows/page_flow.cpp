/*
 * Links a page flow made in QML to its app root. `setApp` accepts only an object that is a
 * PageHost and passes its controller and services to `bind`. `bind` relays controller and language
 * changes as `changed`, then calls `_onBound`. `_runWithRetry` hands a controller action to the
 * retry runner under this flow's scope.
 */
#include "apps/client/ui/foundation/flows/page_flow.h"

#include "apps/client/application/session_controller.h"
#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/ui/foundation/flows/controller_retry_target.h"

namespace orvanel {

QObject* PageFlow::app() const {
    return _app.data();
}

void PageFlow::setApp(QObject* app) {
    auto* host = dynamic_cast<PageHost*>(app);
    // A non-host, a null or the same app leaves the current binding as it is.
    if (host == nullptr || app == _app) return;
    _app = app;
    _host = host;
    bind(host->sharedController(), host->services());
}

void PageFlow::bind(std::shared_ptr<SessionController> controller, UiServices services) {
    _controller = std::move(controller);
    _services = std::move(services);
    connect(_controller.get(), &SessionController::changed, this, &PageFlow::changed);
    if (_services.l10n != nullptr) connect(_services.l10n, &L10n::languageChanged, this, &PageFlow::changed);
    // `_onBound` runs after the connections and before the first `changed`.
    _onBound();
    emit changed();
}

void PageFlow::_runWithRetry(std::function<QCoro::Task<void>(SessionController&)> action, bool guarded) {
    if (!_controller) return;
    RetryTarget target = retryTargetOf(_controller);
    // The action keeps its own shared pointer, so the controller outlives every run of it, while
    // the target holds it only weakly.
    auto controller = _controller;
    std::function<QCoro::Task<void>()> run = [controller, action = std::move(action)] {
        return action(*controller);
    };
    // Started unawaited; an exception goes to `_services.onError`.
    runUiFlow(scope(), runWithRetryDialog(scope(), _services, std::move(target), std::move(run), guarded),
              _services.onError);
}

}  // namespace orvanel
