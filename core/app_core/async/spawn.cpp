#include "core/app_core/async/spawn.h"

#include <utility>

namespace orvanel {
namespace {

UncaughtErrorHook& hookSlot() {
    static UncaughtErrorHook hook;
    return hook;
}

QCoro::Task<void> runDetached(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        reportUncaughtError(std::current_exception());
    }
}

}  // namespace

void setUncaughtErrorHook(UncaughtErrorHook hook) { hookSlot() = std::move(hook); }

void reportUncaughtError(std::exception_ptr error) {
    if (const auto& hook = hookSlot()) {
        try {
            hook(std::move(error));
        } catch (...) {
            // The hook is the last resort; an error inside it has nowhere left to go.
        }
    }
}

void spawn(QCoro::Task<void> task) { runDetached(std::move(task)); }

}  // namespace orvanel
