#include "core/app_core/async/serial_chain.h"

namespace orvanel {

SerialChain::SerialChain() : _state(std::make_shared<State>()) {}

QCoro::Task<void> SerialChain::run(std::function<QCoro::Task<void>()> operation) {
    const std::shared_ptr<State> state = _state;
    if (state->busy) {
        Completion<void> turn;
        state->waiting.push_back(turn);
        co_await turn;  // never throws: turns are only ever resolved
    }
    state->busy = true;
    std::exception_ptr error;
    try {
        co_await operation();
    } catch (...) {
        error = std::current_exception();
    }
    _handOver(*state);
    if (error) std::rethrow_exception(error);
}

void SerialChain::_handOver(State& state) {
    // An operation that finishes inside the loop below (it was started by it) only leaves
    // a note; the loop then starts the next one from here, so the stack stays flat.
    if (state.handingOver) {
        state.finishedDuringHandOver = true;
        return;
    }
    state.handingOver = true;
    bool finished = true;
    while (finished) {
        if (state.waiting.empty()) {
            state.busy = false;
            break;
        }
        Completion<void> next = std::move(state.waiting.front());
        state.waiting.pop_front();
        state.finishedDuringHandOver = false;
        next.resolve();
        finished = state.finishedDuringHandOver;
    }
    state.handingOver = false;
}

QCoro::Task<void> SerialChain::drain() {
    std::function<QCoro::Task<void>()> nothing = []() -> QCoro::Task<void> { co_return; };
    auto queued = run(std::move(nothing));
    co_await std::move(queued);
}

}  // namespace orvanel
