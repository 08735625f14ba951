#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "core/app_core/failures.h"

namespace orvanel::testing {

// Runs a task to its end in a nested event loop and returns its value or rethrows its
// exception. A task still running after `limit` fails the test instead of hanging it.
template <class T>
T runSync(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    struct Outcome {
        std::optional<Stored> value;
        std::exception_ptr error;
        bool done = false;
        // Null once runSync has given up and its loop is gone: a late finish quits nothing.
        QPointer<QEventLoop> loop;
    };
    auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    outcome->loop = &loop;
    [](QCoro::Task<T> inner, std::shared_ptr<Outcome> out) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                out->value = true;
            } else {
                auto result = co_await std::move(inner);
                out->value.emplace(std::move(result));
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
        if (out->loop) out->loop->quit();
    }(std::move(task), outcome);
    if (!outcome->done) {
        QTimer::singleShot(limit, &loop, [&loop] { loop.quit(); });
        loop.exec();
    }
    if (!outcome->done) throw std::runtime_error("runSync: the task did not finish in time");
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

// The AppFailure a task ends with, or nothing when it succeeds. Any other exception
// propagates and fails the test.
template <class T>
std::shared_ptr<const AppFailure> failureOf(QCoro::Task<T> task) {
    try {
        runSync(std::move(task));
    } catch (const AppFailure& failure) {
        return failure.clone();
    }
    return nullptr;
}

// Lets the event loop run until `predicate` holds or `limit` passes; returns the predicate.
template <class Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (predicate()) loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(limit, &loop, [&loop] { loop.quit(); });
    if (!predicate()) loop.exec();
    return predicate();
}

}  // namespace orvanel::testing
