#pragma once

#include <cstddef>
#include <string_view>

namespace orvanel {

// The application's key rule for both storages: 1 to 128 characters, a lower-case letter or
// a digit, then lower-case letters, digits, ".", "_" or "-". The rule keeps a key a plain
// file name: no separator, no leading dot.
bool isValidStorageKey(std::string_view key) noexcept;

inline constexpr std::size_t kPublicValueLimit = 4'194'304;
inline constexpr std::size_t kProtectedValueLimit = 65'536;

}  // namespace orvanel
