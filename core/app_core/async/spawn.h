#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <functional>

namespace orvanel {

// Receives an exception that escaped a task nobody awaits. The entry point installs one
// that records it in the diagnostics; tests install their own.
using UncaughtErrorHook = std::function<void(std::exception_ptr)>;

void setUncaughtErrorHook(UncaughtErrorHook hook);
void reportUncaughtError(std::exception_ptr error);

// Lets a task run on by itself. QCoro drops the exception of a task nobody awaits; this
// hands it to the uncaught-error hook instead.
void spawn(QCoro::Task<void> task);

template <class T>
void spawn(QCoro::Task<T> task) {
    spawn([](QCoro::Task<T> inner) -> QCoro::Task<void> { co_await std::move(inner); }(std::move(task)));
}

}  // namespace orvanel
