#pragma once

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/client/platform/protected_storage.h"
#include "core/app_core/testing/gate.h"

namespace orvanel::testing {

// A protected storage kept in memory, for the stores built on protected storage. It records
// every call ("read <key>", "write <key>") and can be told to fail the next calls.
class MemoryProtectedStorage final : public ProtectedStorage {
public:
    struct State {
        std::map<std::string, QByteArray> values;
        std::vector<std::string> calls;
        std::exception_ptr failure;  // raised by every call while set
        std::shared_ptr<Gate> gate;  // every call waits here while set, after recording itself
    };

    MemoryProtectedStorage() : _state(std::make_shared<State>()) {}

    QCoro::Task<std::optional<QByteArray>> read(std::string key) const override;
    QCoro::Task<void> write(std::string key, QByteArray value) const override;

    State& state() const { return *_state; }

private:
    std::shared_ptr<State> _state;
};

}  // namespace orvanel::testing
