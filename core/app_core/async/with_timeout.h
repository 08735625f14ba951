#pragma once

#include <QCoro/QCoroTask>
#include <QTimer>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "core/app_core/async/completion.h"

namespace orvanel {

// The wait for an operation ran out of time. Distinct from the RequestTimeout failure:
// each caller decides what a time-out means for it.
class WaitTimeout : public std::runtime_error {
public:
    WaitTimeout() : std::runtime_error("the wait ran out of time") {}
};

// Awaits `task` for at most `limit`. On time-out only the wait is abandoned: the operation
// runs on, and its late result or exception is dropped.
template <class T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    Completion<T> race;
    // The waiter may finish inside the timer's own signal: release the timer later.
    std::shared_ptr<QTimer> timer(new QTimer, [](QTimer* t) {
        t->stop();
        t->deleteLater();
    });
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, [race]() mutable {
        race.reject(std::make_exception_ptr(WaitTimeout{}));
    });
    timer->start(limit);

    [](QCoro::Task<T> inner, Completion<T> done) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                done.resolve();
            } else {
                auto result = co_await std::move(inner);
                done.resolve(std::move(result));
            }
        } catch (...) {
            done.reject(std::current_exception());
        }
    }(std::move(task), race);

    if constexpr (std::is_void_v<T>) {
        co_await race;
        timer->stop();
    } else {
        auto result = co_await race;
        timer->stop();
        co_return result;
    }
}

}  // namespace orvanel
