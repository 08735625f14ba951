#pragma once

// What the wine tests of the proxy settings share: the user's proxy values in the Wine
// prefix's registry, put back as they were after each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "host/core/host_system.h"
#include "host/core/proxy_snapshot.h"
#include "host/os/win32/text.h"

namespace orvanel::os {

// A failed comparison shows each value's type and bytes instead of the object's memory.
inline void PrintTo(const RegistryValue& value, std::ostream* out) {
    *out << "type " << value.type << ":";
    char byte[4];
    for (const auto b : value.data) {
        std::snprintf(byte, sizeof byte, " %02x", b);
        *out << byte;
    }
}

}  // namespace orvanel::os

namespace orvanel::host::wine_testing {

using ProxyState = std::map<std::string, std::optional<os::RegistryValue>>;

class InternetSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        _system.registry().DeleteKeyTree(kProxySnapshotKey);
        _saved = State();
    }
    void TearDown() override {
        _system.registry().DeleteKeyTree(kProxySnapshotKey);
        SetState(_saved);
    }

    ProxyState State() {
        ProxyState state;
        std::unique_ptr<os::RegistryKey> key;
        if (!_system.registry().OpenKey(kInternetSettingsKey, os::RegistryAccess::queryValues, key).ok()) {
            for (const auto name : kProxyValueNames) state[std::string(name)] = std::nullopt;
            return state;
        }
        for (const auto name : kProxyValueNames) {
            std::optional<os::RegistryValue> value;
            EXPECT_TRUE(key->QueryValue(name, value).ok());
            state[std::string(name)] = value;
        }
        return state;
    }

    void SetState(const ProxyState& state) {
        std::unique_ptr<os::RegistryKey> key;
        ASSERT_TRUE(_system.registry().CreateKey(kInternetSettingsKey, key).ok());
        for (const auto& [name, value] : state) {
            if (value) {
                ASSERT_TRUE(key->SetValue(name, value->type, value->data).ok()) << name;
            } else {
                key->DeleteValue(name);
            }
        }
    }

    bool SnapshotExists() {
        std::unique_ptr<os::RegistryKey> key;
        return _system.registry().OpenKey(kProxySnapshotKey, os::RegistryAccess::queryValues, key).ok();
    }

    SystemHost _system;
    ProxySnapshot _snapshot{_system, std::chrono::milliseconds(5000)};
    ProxyState _saved;
};

// A build-machine path as Wine sees it: the root of the file system is drive Z.
inline std::wstring WindowsPath(std::string path) {
    if (!path.empty() && path.front() == '/') {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return os::win32::Utf8ToWide(path);
}

}  // namespace orvanel::host::wine_testing
