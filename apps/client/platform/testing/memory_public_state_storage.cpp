#include "apps/client/platform/testing/memory_public_state_storage.h"

namespace orvanel::testing {

QCoro::Task<std::optional<QByteArray>> MemoryPublicStateStorage::read(std::string key) const {
    // The state, not the storage object, is what the call may touch after a wait.
    const auto state = _state;
    state->calls.push_back("read " + key);
    const auto found = state->values.find(key);
    std::optional<QByteArray> value;
    if (found != state->values.end()) value = found->second;
    if (state->readGate) {
        auto passing = state->readGate->pass();
        co_await std::move(passing);
    }
    if (state->readFailure) std::rethrow_exception(state->readFailure);
    co_return std::optional<QByteArray>(value);
}

QCoro::Task<void> MemoryPublicStateStorage::write(std::string key, QByteArray bytes) const {
    const auto state = _state;
    state->calls.push_back("write " + key + " " + bytes.toStdString());
    if (state->writeGate) {
        auto passing = state->writeGate->pass();
        co_await std::move(passing);
    }
    if (state->writeFailure) std::rethrow_exception(state->writeFailure);
    state->values[key] = bytes;
}

QCoro::Task<void> MemoryPublicStateStorage::remove(std::string key) const {
    const auto state = _state;
    state->calls.push_back("remove " + key);
    if (state->writeFailure) std::rethrow_exception(state->writeFailure);
    state->values.erase(key);
    co_return;
}

}  // namespace orvanel::testing
