#pragma once

#include <QByteArray>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/client/platform/public_state_storage.h"
#include "core/app_core/testing/gate.h"

namespace orvanel::testing {

// A public-state storage kept in memory. It records every call ("read <key>", "write <key>
// <value>", "remove <key>"); reads and writes can be held at gates and made to fail. A read
// takes the value when it is called, then waits; a write waits, then stores.
class MemoryPublicStateStorage final : public PublicStateStorage {
public:
    struct State {
        std::map<std::string, QByteArray> values;
        std::vector<std::string> calls;
        std::shared_ptr<Gate> readGate;   // reads wait here while set
        std::shared_ptr<Gate> writeGate;  // writes wait here while set
        std::exception_ptr readFailure;   // raised by reads while set
        std::exception_ptr writeFailure;  // raised by writes and removals while set
    };

    MemoryPublicStateStorage() : _state(std::make_shared<State>()) {}

    QCoro::Task<std::optional<QByteArray>> read(std::string key) const override;
    QCoro::Task<void> write(std::string key, QByteArray bytes) const override;
    QCoro::Task<void> remove(std::string key) const override;

    State& state() const { return *_state; }

private:
    std::shared_ptr<State> _state;
};

}  // namespace orvanel::testing
