/*
 * Serves protected-storage calls from a map of byte values: every call first passes the key check,
 * then write, read or delete acts on the map and replies once.
 */
#include "apps/client/platform/testing/in_memory_protected_storage_host.h"

namespace orvanel::testing {

// Stricter than the application's rule at the first character: a key starting with a digit, such
// as "1a", is refused here. The loop also rechecks the first character, which has already passed.
bool InMemoryProtectedStorageHost::isValidHostKey(std::string_view key) {
    if (key.empty() || key.size() > 128 || key.front() < 'a' || key.front() > 'z') return false;
    for (char c : key) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

void InMemoryProtectedStorageHost::handle(const engine::MethodCall& call, engine::MethodResult result) {
    const engine::Value* keyValue = call.arguments.find("key");
    const std::string* key = keyValue != nullptr ? keyValue->string() : nullptr;
    // The key is checked for every method, so an unknown method with a bad key gets invalid_key
    // rather than not-implemented.
    if (key == nullptr || !isValidHostKey(*key)) {
        result.error("invalid_key", "Invalid protected-storage key.");
        return;
    }
    if (call.method == "write") {
        const engine::Value* value = call.arguments.find("value");
        const engine::Bytes* bytes = value != nullptr ? value->bytes() : nullptr;
        // The value must be bytes, not a string; 65,536 bytes pass and 65,537 are refused. A write
        // replaces any earlier value.
        if (bytes == nullptr || bytes->size() > 65'536) {
            result.error("invalid_value", "Invalid protected-storage value.");
            return;
        }
        _values[*key] = *bytes;
        result.success();
    } else if (call.method == "read") {
        const auto found = _values.find(*key);
        // A missing key is not an error: read succeeds with an empty Value, and deleting a missing
        // key also succeeds.
        result.success(found == _values.end() ? engine::Value() : engine::Value(found->second));
    } else if (call.method == "delete") {
        _values.erase(*key);
        result.success();
    } else {
        result.notImplemented();
    }
}

}  // namespace orvanel::testing
