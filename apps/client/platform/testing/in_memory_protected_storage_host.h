#pragma once

#include <map>
#include <string>
#include <string_view>

#include "engine/core/method_channel.h"

namespace orvanel::testing {

// The host's side of "kestravo.client/protected-storage", kept in memory: the host's key
// rule (1 to 128 bytes, a lower-case letter first, then a-z, 0-9, ".", "_", "-") and its
// 65,536-byte value limit, with the host's error codes and messages. Serves "read", "write"
// and "delete"; any other method with a valid key is not implemented.
class InMemoryProtectedStorageHost {
public:
    static bool isValidHostKey(std::string_view key);

    // Answers one call; usable as the channel's handler.
    void handle(const engine::MethodCall& call, engine::MethodResult result);

    std::map<std::string, engine::Bytes>& values() { return _values; }

private:
    std::map<std::string, engine::Bytes> _values;
};

}  // namespace orvanel::testing
