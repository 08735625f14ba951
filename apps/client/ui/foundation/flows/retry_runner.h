#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>
#include <string>

#include "apps/client/ui/foundation/flows/ui_flow.h"
#include "apps/client/ui/foundation/flows/ui_services.h"

namespace orvanel {

// What the retry runner needs of the controller: its error code after the action, and,
// for a guarded action, whether another guarded run holds the controller.
struct RetryTarget {
    std::function<std::optional<std::string>()> errorCode;
    std::function<bool()> busy;
};

// Runs a page's controller action and offers the page-load failure dialog while the action
// leaves an error code; "Reload" runs it again, any other answer ends the loop. Every step
// first checks that `scope` is still shown.
//
// A guarded action is not started while the controller is busy: the guarded run would
// return at once and leave the other operation's error code, which would then be shown as
// this page's failure. `refreshSnapshot` is not guarded (guarded = false) and always runs.
QCoro::Task<void> runWithRetryDialog(ScreenScope scope, UiServices services, RetryTarget target,
                                     std::function<QCoro::Task<void>()> action, bool guarded);

// The page-load failure dialog for an error code: answers true for "Reload". "Support link"
// opens the contact dialog above it.
QCoro::Task<std::optional<bool>> showPageLoadFailureDialog(UiServices services, QString errorCode);

}  // namespace orvanel
