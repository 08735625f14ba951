#include <windows.h>

#include <limits>
#include <string>

#include "host/os/registry.h"
#include "host/os/win32/text.h"

namespace orvanel::os {
namespace {

// Registry calls return their error code instead of setting the thread's last error.
OsStatus StatusOf(LSTATUS result) {
    if (result == ERROR_SUCCESS) return {};
    return OsStatus::FromCode(static_cast<std::uint32_t>(result));
}

// The empty name is a key's default value, so an empty conversion is only a failure for
// text that was not empty.
bool WideName(std::string_view name, std::wstring& wide) {
    wide = win32::Utf8ToWide(std::string(name));
    return !wide.empty() || name.empty();
}

class Win32RegistryKey final : public RegistryKey {
public:
    explicit Win32RegistryKey(HKEY key) : _key(key) {}
    ~Win32RegistryKey() override { ::RegCloseKey(_key); }
    Win32RegistryKey(const Win32RegistryKey&) = delete;
    Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

    OsStatus QueryValue(std::string_view name, std::optional<RegistryValue>& value) override {
        value.reset();
        std::wstring wide;
        if (!WideName(name, wide)) return OsStatus::FromCode(ERROR_INVALID_NAME);
        DWORD type = REG_NONE;
        DWORD size = 0;
        LSTATUS result = ::RegQueryValueExW(_key, wide.c_str(), nullptr, &type, nullptr, &size);
        if (result == ERROR_FILE_NOT_FOUND) return {};
        if (result != ERROR_SUCCESS) return StatusOf(result);
        RegistryValue found{type, std::vector<std::uint8_t>(size)};
        if (size != 0) {
            result = ::RegQueryValueExW(_key, wide.c_str(), nullptr, &type, found.data.data(), &size);
            if (result != ERROR_SUCCESS) return StatusOf(result);
        }
        value = std::move(found);
        return {};
    }

    OsStatus SetValue(std::string_view name, std::uint32_t type,
                      std::span<const std::uint8_t> data) override {
        std::wstring wide;
        if (!WideName(name, wide)) return OsStatus::FromCode(ERROR_INVALID_NAME);
        if (data.size() > std::numeric_limits<DWORD>::max())
            return OsStatus::FromCode(ERROR_INVALID_PARAMETER);
        // The system stores string data one character longer when the last character is not
        // NUL and the character after the given size is: it reads past the size to decide. A
        // character that is not NUL after the data keeps the bytes exactly as given and that
        // read inside our buffer.
        std::vector<std::uint8_t> padded;
        std::span<const std::uint8_t> bytes = data;
        if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
            padded.assign(data.begin(), data.end());
            padded.insert(padded.end(), {0xFF, 0xFF});
            bytes = padded;
        }
        // A value without data still needs a pointer the system can check.
        static const BYTE empty = 0;
        return StatusOf(::RegSetValueExW(_key, wide.c_str(), 0, type, bytes.empty() ? &empty : bytes.data(),
                                         static_cast<DWORD>(data.size())));
    }

    OsStatus DeleteValue(std::string_view name) override {
        std::wstring wide;
        if (!WideName(name, wide)) return OsStatus::FromCode(ERROR_INVALID_NAME);
        return StatusOf(::RegDeleteValueW(_key, wide.c_str()));
    }

private:
    HKEY _key;
};

class CurrentUserRegistry final : public Registry {
public:
    explicit CurrentUserRegistry(HKEY root = HKEY_CURRENT_USER) : _root(root) {}

    OsStatus OpenKey(std::string_view path, RegistryAccess access,
                     std::unique_ptr<RegistryKey>& key) override {
        key.reset();
        std::wstring wide;
        if (!WideName(path, wide)) return OsStatus::FromCode(ERROR_INVALID_NAME);
        const REGSAM rights = access == RegistryAccess::queryValues ? KEY_QUERY_VALUE : KEY_SET_VALUE;
        HKEY opened = nullptr;
        const LSTATUS result = ::RegOpenKeyExW(_root, wide.c_str(), 0, rights, &opened);
        if (result != ERROR_SUCCESS) return StatusOf(result);
        key = std::make_unique<Win32RegistryKey>(opened);
        return {};
    }

    OsStatus CreateKey(std::string_view path, std::unique_ptr<RegistryKey>& key) override {
        key.reset();
        std::wstring wide;
        if (!WideName(path, wide)) return OsStatus::FromCode(ERROR_INVALID_NAME);
        HKEY created = nullptr;
        const LSTATUS result =
            ::RegCreateKeyExW(_root, wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_SET_VALUE, nullptr, &created, nullptr);
        if (result != ERROR_SUCCESS) return StatusOf(result);
        key = std::make_unique<Win32RegistryKey>(created);
        return {};
    }

    OsStatus DeleteKeyTree(std::string_view path) override {
        std::wstring wide;
        // The empty path would name the whole hive.
        if (path.empty() || !WideName(path, wide)) return OsStatus::FromCode(ERROR_INVALID_NAME);
        return StatusOf(::RegDeleteTreeW(_root, wide.c_str()));
    }

private:
    HKEY _root;
};

}  // namespace

std::unique_ptr<Registry> OpenCurrentUserRegistry() {
    return std::make_unique<CurrentUserRegistry>();
}

std::unique_ptr<Registry> OpenLocalMachineRegistry() {
    return std::make_unique<CurrentUserRegistry>(HKEY_LOCAL_MACHINE);
}

}  // namespace orvanel::os
