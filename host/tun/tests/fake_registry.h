/*
 * Keeps an in-memory os::Registry for the tun tests: keys maps each lower-cased key path to its
 * values, and every opened key is a Key that reads and writes that map in place. Tests seed or
 * inspect keys directly and set failCreate to make CreateKey fail.
 */
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/os/registry.h"

namespace orvanel::tun::testing {

// A registry hive in memory; names compare without case.
class FakeRegistry final : public os::Registry {
public:
    using Values = std::map<std::string, os::RegistryValue>;

    // The access mode is ignored, and a path that is not in keys fails instead of being created.
    os::OsStatus OpenKey(std::string_view path, os::RegistryAccess,
                         std::unique_ptr<os::RegistryKey>& key) override {
        const auto found = keys.find(Lower(path));
        if (found == keys.end()) return os::OsStatus::Failure(2, "not found");
        key = std::make_unique<Key>(found->second);
        return {};
    }
    os::OsStatus CreateKey(std::string_view path, std::unique_ptr<os::RegistryKey>& key) override {
        if (failCreate) return os::OsStatus::Failure(5, "denied");
        // operator[] inserts an empty value map for a new path, so this both creates and opens;
        // the Key refers into keys, so it must not be used after DeleteKeyTree removes its path.
        key = std::make_unique<Key>(keys[Lower(path)]);
        return {};
    }
    os::OsStatus DeleteKeyTree(std::string_view path) override {
        // Only the exact path is removed; entries for longer paths beneath it stay in keys.
        return keys.erase(Lower(path)) ? os::OsStatus() : os::OsStatus::Failure(2, "not found");
    }

    static std::string Lower(std::string_view text) {
        std::string out(text);
        // The cast to unsigned char keeps bytes above 127 a valid argument to tolower; which
        // letters fold follows the current C locale.
        for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    }

    std::map<std::string, Values> keys;
    bool failCreate = false;

private:
    class Key final : public os::RegistryKey {
    public:
        explicit Key(Values& values) : _values(values) {}
        os::OsStatus QueryValue(std::string_view name, std::optional<os::RegistryValue>& value) override {
            const auto found = _values.find(Lower(name));
            // A missing value counts as success, with the optional left empty.
            if (found == _values.end())
                value.reset();
            else
                value = found->second;
            return {};
        }
        os::OsStatus SetValue(std::string_view name, std::uint32_t type,
                              std::span<const std::uint8_t> data) override {
            // Replaces any value of the same name, storing its own copy of the bytes.
            _values[Lower(name)] = {type, {data.begin(), data.end()}};
            return {};
        }
        os::OsStatus DeleteValue(std::string_view name) override {
            return _values.erase(Lower(name)) ? os::OsStatus() : os::OsStatus::Failure(2, "not found");
        }

    private:
        Values& _values;
    };
};

}  // namespace orvanel::tun::testing
