#include "apps/client/platform/testing/memory_protected_storage.h"

namespace orvanel::testing {

QCoro::Task<std::optional<QByteArray>> MemoryProtectedStorage::read(std::string key) const {
    // The state, not the storage object, is what the call may touch after a wait.
    const auto state = _state;
    state->calls.push_back("read " + key);
    if (state->gate) {
        auto passing = state->gate->pass();
        co_await std::move(passing);
    }
    if (state->failure) std::rethrow_exception(state->failure);
    const auto found = state->values.find(key);
    if (found == state->values.end()) co_return std::nullopt;
    // A copy: QCoro 0.8 moves from an lvalue given to co_return.
    co_return std::optional<QByteArray>(found->second);
}

QCoro::Task<void> MemoryProtectedStorage::write(std::string key, QByteArray value) const {
    const auto state = _state;
    state->calls.push_back("write " + key);
    if (state->gate) {
        auto passing = state->gate->pass();
        co_await std::move(passing);
    }
    if (state->failure) std::rethrow_exception(state->failure);
    state->values[key] = value;
    co_return;
}

}  // namespace orvanel::testing
