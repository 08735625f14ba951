#pragma once

#include <QCoro/QCoroTask>

#include "core/app_core/async/completion.h"

namespace orvanel::testing {

// Holds an operation until the test opens it.
class Gate {
public:
    void open() { _completion.resolve(); }
    bool isOpen() const { return _completion.isSettled(); }
    // Completes once the gate is open; the waiter does not need the gate to live on.
    QCoro::Task<void> pass() const { return _wait(_completion); }

private:
    static QCoro::Task<void> _wait(Completion<void> completion) { co_await completion; }

    Completion<void> _completion;
};

}  // namespace orvanel::testing
