#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>

namespace orvanel {

// Where an exception that a screen flow passes on ends up: recorded as the toolkit's own
// error ("runtime.ui_error"); by default the uncaught-error hook.
using UiErrorHook = std::function<void(std::exception_ptr)>;

// Guards a flow against its screen going away: it dies with the QML item (or object) it
// watches. After every await a flow asks `shown()` before it touches the screen.
class ScreenScope {
public:
    ScreenScope() = default;
    explicit ScreenScope(QObject* screen) : _screen(screen), _bound(screen != nullptr) {}
    bool shown() const { return _bound && !_screen.isNull(); }
    QObject* screen() const { return _screen.data(); }

private:
    QPointer<QObject> _screen;
    bool _bound = false;
};

// Starts a flow nobody awaits. An exception it passes on never reaches the event loop:
// `restore` puts the screen back (when it is still shown), then the hook gets the error.
void runUiFlow(ScreenScope scope, QCoro::Task<void> task, const UiErrorHook& onError,
               std::function<void()> restore = {});

}  // namespace orvanel
