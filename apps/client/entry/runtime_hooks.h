#pragma once

#include <QList>
#include <QQmlError>
#include <exception>
#include <functional>
#include <memory>

#include "engine/core/channel_dispatcher.h"

class QQmlEngine;

namespace orvanel {

class LocalDiagnosticService;

inline constexpr char kZoneErrorEvent[] = "runtime.zone_error";
inline constexpr char kUiErrorEvent[] = "runtime.ui_error";
inline constexpr char kAsyncErrorEvent[] = "runtime.async_error";

// Where an error that escaped every other handler ends: one diagnostics record each, with
// only the event name and the time (never the error's text, which may hold an address or an
// account). The application runs on after each.
//
//  - zone: a detached task's error (spawn's uncaught-error hook) and a throw out of the
//    entry's own start-up;
//  - ui: an error a screen passes on, and the errors among what the QML engine reports, as
//    `isQmlError` tells them from its warnings (a binding loop, an image that cannot be
//    read): the record is always kept in the report users send, so it must stand for a fault;
//  - async: an exception out of a channel callback (the dispatcher's error hook).

// Whether a message of the QML engine reports an error rather than a warning. The engine
// sends both through one signal, all as warnings, so the type, text and object decide:
//  - a debug or information message is not an error;
//  - a description that is a name ending in "Error", alone or followed by a colon, is one:
//    what an error object thrown out of JavaScript reads as ("Error", "Error: boom",
//    "TypeError: x is undefined"), with or without an object;
//  - any other message without an object is one unless it starts with "QML ": on Qt 6.4 a
//    throw out of a handler, whatever the value, and a component that fails to compile or to
//    be made come without an object, and so does a warning that names a type ("QML Image:
//    Cannot open: …");
//  - any other message with an object is a warning: a binding loop, "Unable to assign
//    [undefined] to QString", but also a value that is not an error object thrown out of a
//    binding, which reads as the bare value.
bool isQmlError(const QQmlError& error);

class RuntimeErrorHooks {
public:
    explicit RuntimeErrorHooks(std::shared_ptr<LocalDiagnosticService> diagnostics);

    void onZoneError(std::exception_ptr error) const;
    // Shows the error as Qt shows its own warnings (through the installed message handler,
    // which keeps addresses out), then records it.
    void onUiError(std::exception_ptr error) const;
    // One record per error among the engine's messages (`isQmlError`).
    void onQmlErrors(const QList<QQmlError>& errors) const;
    void onAsyncError(std::exception_ptr error) const;

    // Installs the zone hook as spawn's uncaught-error hook, the async hook through
    // `setDispatcherHook` and the QML engine's errors as ui errors. The engine also prints
    // its messages itself, so they are shown once.
    void install(QQmlEngine& engine,
                 const std::function<void(engine::ChannelDispatcher::ErrorHook)>& setDispatcherHook) const;

    // Runs `body` inside the zone: a throw out of it is a zone error.
    void runGuarded(const std::function<void()>& body) const;

private:
    void _record(const char* event) const;

    std::shared_ptr<LocalDiagnosticService> _diagnostics;
};

}  // namespace orvanel
