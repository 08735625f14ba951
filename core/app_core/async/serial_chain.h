#pragma once

#include <QCoro/QCoroTask>
#include <deque>
#include <functional>
#include <memory>

#include "core/app_core/async/completion.h"

namespace orvanel {

// Runs operations one at a time, in the order they were queued: each starts once every
// earlier one has finished, whatever their outcome. Used for ordered writes.
//
// The hand-over to the next operation is a loop, not a nested call: operations that finish
// at once never stack up, however many are queued behind a slow one.
class SerialChain {
public:
    SerialChain();

    // Queues `operation`; the returned task completes with its outcome.
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> operation);

    // Completes once everything queued so far has finished.
    QCoro::Task<void> drain();

private:
    struct State {
        bool busy = false;
        bool handingOver = false;
        bool finishedDuringHandOver = false;
        std::deque<Completion<void>> waiting;
    };
    static void _handOver(State& state);

    // Shared with the running operations, which may outlive the chain.
    std::shared_ptr<State> _state;
};

}  // namespace orvanel
