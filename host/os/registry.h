#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/os/system_error.h"

namespace orvanel::os {

// Registry value types (the Win32 REG_* numbers).
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;
inline constexpr std::uint32_t kRegQword = 11;

// A value as the registry stores it: its type and its raw bytes, unchanged (a REG_SZ keeps
// its UTF-16LE text and the terminating NUL exactly as stored).
struct RegistryValue {
    std::uint32_t type = kRegNone;
    std::vector<std::uint8_t> data;
    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// A REG_DWORD of `value` (4 bytes, little-endian).
RegistryValue RegistryDword(std::uint32_t value);
// A REG_SZ of UTF-8 `text` as UTF-16LE with its terminating NUL. Text that is not valid
// UTF-8 gives the NUL alone.
RegistryValue RegistryString(std::string_view text);
// The number in a 4-byte value of any type; nothing for another size.
std::optional<std::uint32_t> RegistryDwordOf(const RegistryValue& value);

// An open registry key. Value names are UTF-8 and compare without regard to case. Closed
// when the object is destroyed.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;

    // An absent value is not an error: ok, and `value` is empty. The bytes are read whole
    // (the type and size first, then the data).
    virtual OsStatus QueryValue(std::string_view name, std::optional<RegistryValue>& value) = 0;
    virtual OsStatus SetValue(std::string_view name, std::uint32_t type,
                              std::span<const std::uint8_t> data) = 0;
    // A value that does not exist gives a status for which IsNotFound holds.
    virtual OsStatus DeleteValue(std::string_view name) = 0;
};

enum class RegistryAccess { queryValues, setValues };

// One registry hive. Key paths are relative to it, UTF-8, with backslashes
// ("Software\\Orvanel\\ProxyBackup"), and compare without regard to case.
class Registry {
public:
    virtual ~Registry() = default;

    // A key that does not exist gives a status for which IsNotFound holds.
    virtual OsStatus OpenKey(std::string_view path, RegistryAccess access,
                             std::unique_ptr<RegistryKey>& key) = 0;
    // Opens the key for setting values, creating it and any missing parent (non-volatile).
    virtual OsStatus CreateKey(std::string_view path, std::unique_ptr<RegistryKey>& key) = 0;
    // Deletes the key with all its values and subkeys. A key that does not exist gives a
    // status for which IsNotFound holds.
    virtual OsStatus DeleteKeyTree(std::string_view path) = 0;
};

// The current user's hive. Windows: HKEY_CURRENT_USER. Linux: the directory tree
// "<local application data>/Orvanel/Registry/HKCU" (see host/README.md).
std::unique_ptr<Registry> OpenCurrentUserRegistry();

// The machine's hive. Windows: HKEY_LOCAL_MACHINE. Linux: the directory tree
// "<machine root>/Registry/HKLM" (see machine_paths.h): every account may read it, only the
// account that owns its files (root, in a real installation) may change it.
std::unique_ptr<Registry> OpenLocalMachineRegistry();

}  // namespace orvanel::os
