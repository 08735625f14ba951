#include "core/app_core/async/serial_chain.h"

namespace orvanel {

Completion<void> SerialChain::_settled() {
    Completion<void> done;
    done.resolve();
    return done;
}

QCoro::Task<void> SerialChain::run(std::function<QCoro::Task<void>()> operation) {
    Completion<void> previous = _tail;
    Completion<void> mine;
    _tail = mine;
    co_await previous;  // never throws: links are always resolved
    std::exception_ptr error;
    try {
        co_await operation();
    } catch (...) {
        error = std::current_exception();
    }
    mine.resolve();
    if (error) std::rethrow_exception(error);
}

QCoro::Task<void> SerialChain::drain() {
    Completion<void> tail = _tail;
    co_await tail;
}

}  // namespace orvanel
