#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/method_channel.h"
#include "host/core/host_result.h"
#include "host/core/host_system.h"

namespace orvanel::host {

inline constexpr std::size_t kStorageKeyMaxBytes = 128;
inline constexpr std::size_t kStorageValueMaxBytes = 65'536;
inline constexpr std::size_t kStorageFileMaxBytes = 131'072;
inline constexpr char kProtectedStateDescription[] = "Orvanel protected state";

// The host's key rule: 1 to 128 bytes, the first a to z, the rest a to z, 0 to 9, ".", "_",
// "-". Stricter than the application's rule (a leading digit is refused here).
bool IsValidStorageKey(std::string_view key);

// One protected file per key: "<local application data>/Orvanel/ProtectedState/<key>.bin",
// holding exactly the data-protection blob of the value. Runs on the UI thread.
class ProtectedStorage {
public:
    explicit ProtectedStorage(HostSystem& system) : _system(system) {}

    HostResult WriteProtectedValue(const std::string& key, const std::vector<std::uint8_t>& value);
    // Success with nothing when the file or its directory does not exist.
    HostResult ReadProtectedValue(const std::string& key, std::optional<std::vector<std::uint8_t>>& value);
    HostResult DeleteProtectedValue(const std::string& key);

    // The handler of "kestravo.client/protected-storage".
    void HandleProtectedStorageCall(const engine::MethodCall& call, engine::MethodResult result);

private:
    std::optional<std::string> _directory();

    HostSystem& _system;
};

}  // namespace orvanel::host
