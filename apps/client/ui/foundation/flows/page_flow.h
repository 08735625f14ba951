#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "apps/client/ui/foundation/flows/page_host.h"
#include "apps/client/ui/foundation/flows/ui_services.h"

namespace orvanel {

class SessionController;

// The base of the flows that a page makes in QML: the page sets `app`, and the flow then
// takes the controller and the services from it and notifies on every controller change and
// language change. The flow is a child of its page, so it dies with it; a step after an
// await first asks `shown()`.
class PageFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* app READ app WRITE setApp NOTIFY changed)

public:
    explicit PageFlow(QObject* parent = nullptr) : QObject(parent) {}

    QObject* app() const;
    void setApp(QObject* app);
    // Without an app root: for the flow's own tests.
    void bind(std::shared_ptr<SessionController> controller, UiServices services);

    bool bound() const { return _controller != nullptr; }
    ScreenScope scope() { return ScreenScope(this); }

signals:
    void changed();

protected:
    virtual void _onBound() {}
    // Runs a controller action through the retry runner (the page-load failure dialog while
    // it leaves an error code), bound to this page.
    void _runWithRetry(std::function<QCoro::Task<void>(SessionController&)> action, bool guarded);

    // The app root, as an object (it may go while a flow awaits) and as the pages' host.
    QPointer<QObject> _app;
    PageHost* _host = nullptr;
    PageHost* _liveHost() const { return _app ? _host : nullptr; }
    std::shared_ptr<SessionController> _controller;
    UiServices _services;
};

}  // namespace orvanel
