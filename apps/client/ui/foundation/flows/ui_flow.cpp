/*
 * Starts a flow unawaited through `spawn`, wrapped so that any exception it throws is caught. The
 * screen is then restored if it is still shown, and the error goes to the hook or, without one, to
 * the uncaught-error reporter.
 */
#include "apps/client/ui/foundation/flows/ui_flow.h"

#include "core/app_core/async/spawn.h"

namespace orvanel {

namespace {

QCoro::Task<void> guarded(ScreenScope scope, QCoro::Task<void> task, UiErrorHook onError,
                          std::function<void()> restore) {
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) co_return;
    // Restoring a screen that has gone would touch freed items.
    if (restore && scope.shown()) restore();
    if (onError) {
        onError(error);
    } else {
        reportUncaughtError(error);
    }
}

}  // namespace

void runUiFlow(ScreenScope scope, QCoro::Task<void> task, const UiErrorHook& onError,
               std::function<void()> restore) {
    spawn(guarded(std::move(scope), std::move(task), onError, std::move(restore)));
}

}  // namespace orvanel
