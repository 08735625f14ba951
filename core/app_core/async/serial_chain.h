#pragma once

#include <QCoro/QCoroTask>
#include <functional>

#include "core/app_core/async/completion.h"

namespace orvanel {

// Runs operations one at a time, in the order they were queued: each starts once every
// earlier one has finished, whatever their outcome. Used for ordered writes.
class SerialChain {
public:
    // Queues `operation`; the returned task completes with its outcome.
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> operation);

    // Completes once everything queued so far has finished.
    QCoro::Task<void> drain();

private:
    Completion<void> _tail = _settled();
    static Completion<void> _settled();
};

}  // namespace orvanel
