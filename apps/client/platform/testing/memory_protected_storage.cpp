#include "apps/client/platform/testing/memory_protected_storage.h"

namespace orvanel::testing {

QCoro::Task<std::optional<QByteArray>> MemoryProtectedStorage::read(std::string key) const {
    _state->calls.push_back("read " + key);
    if (_state->failure) std::rethrow_exception(_state->failure);
    const auto found = _state->values.find(key);
    if (found == _state->values.end()) co_return std::nullopt;
    // A copy: QCoro 0.8 moves from an lvalue given to co_return.
    co_return std::optional<QByteArray>(found->second);
}

QCoro::Task<void> MemoryProtectedStorage::write(std::string key, QByteArray value) const {
    _state->calls.push_back("write " + key);
    if (_state->failure) std::rethrow_exception(_state->failure);
    _state->values[key] = value;
    co_return;
}

}  // namespace orvanel::testing
