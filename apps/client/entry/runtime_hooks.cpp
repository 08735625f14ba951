#include "apps/client/entry/runtime_hooks.h"

#include <QObject>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QtGlobal>

#include "apps/client/services/local_diagnostic_service.h"
#include "core/app_core/async/spawn.h"

namespace orvanel {

namespace {

// What Qt would print for an error that escaped: its text when it has one.
void presentError(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qWarning("Uncaught error: %s", e.what());
    } catch (...) {
        qWarning("Uncaught error of an unknown kind");
    }
}

}  // namespace

bool isQmlError(const QQmlError& error) {
    if (error.messageType() == QtDebugMsg || error.messageType() == QtInfoMsg) return false;
    // The whole description is a name ending in "Error" (letters, digits, "_" and "$", not
    // led by a digit), or starts with such a name and a colon: "Error", "Error: boom",
    // "TypeError: x is undefined", "ValidationError: …". "\z", not "$": "$" would also
    // accept a name followed by a line feed.
    static const QRegularExpression thrownError(QStringLiteral(R"(\A(?:[A-Za-z_$][\w$]*)?Error(?::|\z))"));
    const QString description = error.description();
    if (thrownError.match(description).hasMatch()) return true;
    return error.object() == nullptr && !description.startsWith(QLatin1String("QML "));
}

RuntimeErrorHooks::RuntimeErrorHooks(std::shared_ptr<LocalDiagnosticService> diagnostics)
    : _diagnostics(std::move(diagnostics)) {}

void RuntimeErrorHooks::_record(const char* event) const {
    // The record is queued at once and written on a later turn; it never fails.
    spawn(_diagnostics->record(event));
}

void RuntimeErrorHooks::onZoneError(std::exception_ptr) const {
    _record(kZoneErrorEvent);
}

void RuntimeErrorHooks::onUiError(std::exception_ptr error) const {
    presentError(error);
    _record(kUiErrorEvent);
}

void RuntimeErrorHooks::onQmlErrors(const QList<QQmlError>& errors) const {
    for (const QQmlError& error : errors) {
        if (isQmlError(error)) _record(kUiErrorEvent);
    }
}

void RuntimeErrorHooks::onAsyncError(std::exception_ptr) const {
    _record(kAsyncErrorEvent);
}

void RuntimeErrorHooks::install(
    QQmlEngine& engine,
    const std::function<void(engine::ChannelDispatcher::ErrorHook)>& setDispatcherHook) const {
    const RuntimeErrorHooks hooks = *this;
    setUncaughtErrorHook([hooks](std::exception_ptr error) { hooks.onZoneError(std::move(error)); });
    if (setDispatcherHook) {
        setDispatcherHook([hooks](std::exception_ptr error) { hooks.onAsyncError(std::move(error)); });
    }
    QObject::connect(&engine, &QQmlEngine::warnings, &engine,
                     [hooks](const QList<QQmlError>& errors) { hooks.onQmlErrors(errors); });
}

void RuntimeErrorHooks::runGuarded(const std::function<void()>& body) const {
    try {
        body();
    } catch (...) {
        onZoneError(std::current_exception());
    }
}

}  // namespace orvanel
