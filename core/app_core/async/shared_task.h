#pragma once

#include <QCoro/QCoroTask>

#include "core/app_core/async/completion.h"

namespace orvanel {

// One running operation whose result several coroutines await. A plain QCoro task moves
// its result out to the first awaiter; this one gives every awaiter a copy (or the same
// exception). Copies of a SharedTask share the operation.
template <class T>
class SharedTask {
public:
    SharedTask() = default;
    explicit SharedTask(QCoro::Task<T> task) : _completion(Completion<T>{}) { _drive(std::move(task), *_completion); }

    bool isValid() const { return _completion.has_value(); }
    bool isFinished() const { return _completion && _completion->isSettled(); }

    auto operator co_await() const { return _completion->operator co_await(); }

private:
    static QCoro::Task<void> _drive(QCoro::Task<T> task, Completion<T> completion) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                completion.resolve();
            } else {
                auto result = co_await std::move(task);
                completion.resolve(std::move(result));
            }
        } catch (...) {
            completion.reject(std::current_exception());
        }
    }

    std::optional<Completion<T>> _completion;
};

}  // namespace orvanel
