#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/os/system_error.h"

namespace orvanel::os {

// Encrypts `plain` for the current user and binds `description` to the blob.
// Windows: DPAPI (CryptProtectData) for the current user, no additional entropy, user
// interface forbidden. Linux: AES-256-GCM under the user's key file (see host/README.md).
OsStatus ProtectData(std::span<const std::uint8_t> plain, std::string_view description,
                     std::vector<std::uint8_t>& blob);

// Decrypts a blob made by ProtectData for this user. `description`, when given, receives the
// description bound to the blob. A blob of another user, another key or with a changed byte
// fails (Windows cannot always tell a changed byte under Wine).
OsStatus UnprotectData(std::span<const std::uint8_t> blob, std::vector<std::uint8_t>& plain,
                       std::string* description = nullptr);

}  // namespace orvanel::os
