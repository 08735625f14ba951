/*
 * Exercises the current-user registry wrapper on a per-process key under Software\Orvanel\Tests,
 * deleted before and after each test so leftovers from a crashed run cannot interfere. One test
 * writes values of many types, including empty, odd-length and unknown ones, and reads them back
 * byte for byte. The other checks how absent keys and values are reported, the access rights of a
 * query-only key and recursive deletion. Keys are created or opened into a RegistryKey pointer,
 * which is reset to close it before the next open.
 */
#include "host/os/registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace orvanel::os {
namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        _path = "Software\\Orvanel\\Tests\\Registry" + std::to_string(::GetCurrentProcessId());
        // Clears a key left by an earlier run with the same process id; a not-found result is
        // ignored.
        _registry->DeleteKeyTree(_path);
    }
    void TearDown() override { _registry->DeleteKeyTree(_path); }

    std::unique_ptr<Registry> _registry = OpenCurrentUserRegistry();
    std::string _path;
};

TEST_F(RegistryTest, ValuesComeBackWithTheirTypeAndExactBytes) {
    // RegistryString produces UTF-16LE bytes; this text has 15 characters, and the later check
    // that it takes 32 bytes shows a two-byte terminator is included.
    const auto string = RegistryString("127.0.0.1:27890");
    // UTF-16LE with a NUL inside and no terminating NUL: stored as given, never extended.
    const RegistryValue stringWithNul{kRegSz, {'a', 0, 0, 0, 'b', 0}};
    // Three bytes is not a whole number of UTF-16 units, yet it must round-trip unchanged.
    const RegistryValue oddString{kRegSz, {'a', 0, 'b'}};
    // Besides the common types this covers empty data, kRegNone with data and an unregistered type
    // number; each must come back with the same type and bytes.
    const std::vector<std::pair<std::string, RegistryValue>> cases{
        {"ProxyEnable", RegistryDword(1)},
        {"ProxyServer", string},
        {"AutoConfigURL", RegistryString("")},
        {"WithNul", stringWithNul},
        {"Odd", oddString},
        {"Expand", RegistryValue{kRegExpandSz, RegistryString("%TEMP%").data}},
        {"Multi", RegistryValue{kRegMultiSz, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}}},
        {"Binary", RegistryValue{kRegBinary, {0, 1, 2, 0xFF}}},
        {"EmptyBinary", RegistryValue{kRegBinary, {}}},
        {"EmptyString", RegistryValue{kRegSz, {}}},
        {"Qword", RegistryValue{kRegQword, {1, 2, 3, 4, 5, 6, 7, 8}}},
        {"NoneType", RegistryValue{kRegNone, {9}}},
        {"Unusual", RegistryValue{0x1234, {7, 7}}},
    };
    std::unique_ptr<RegistryKey> key;
    ASSERT_TRUE(_registry->CreateKey(_path, key).ok());
    for (const auto& [name, value] : cases)
        ASSERT_TRUE(key->SetValue(name, value.type, value.data).ok()) << name;
    // The key is closed and reopened with query-only access, so the reads go through a separate
    // handle.
    key.reset();

    ASSERT_TRUE(_registry->OpenKey(_path, RegistryAccess::queryValues, key).ok());
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        std::optional<RegistryValue> read;
        ASSERT_TRUE(key->QueryValue(name, read).ok());
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, value);
    }
    EXPECT_EQ(string.data.size(), 32u);
    // Names compare without case.
    std::optional<RegistryValue> read;
    ASSERT_TRUE(key->QueryValue("PROXYENABLE", read).ok());
    EXPECT_EQ(read, RegistryDword(1));
}

TEST_F(RegistryTest, AbsenceIsNotAnErrorForValuesButIsNotFoundForKeys) {
    std::unique_ptr<RegistryKey> key;
    // SetUp deleted the key, so opening it must fail as not found and leave the pointer empty.
    const auto missing = _registry->OpenKey(_path, RegistryAccess::queryValues, key);
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(IsNotFound(missing)) << missing.code() << " " << missing.text();
    EXPECT_FALSE(key);
    // Deleting a tree that is not there is also not found, not success.
    EXPECT_TRUE(IsNotFound(_registry->DeleteKeyTree(_path)));

    // Creating a nested path creates every missing parent, so _path exists afterwards too.
    ASSERT_TRUE(_registry->CreateKey(_path + "\\Nested\\Deeper", key).ok());
    ASSERT_TRUE(key->SetValue("Value", kRegDword, RegistryDword(5).data).ok());
    key.reset();
    ASSERT_TRUE(_registry->CreateKey(_path, key).ok());
    // Deleting an absent value reports not found, unlike querying one.
    EXPECT_TRUE(IsNotFound(key->DeleteValue("Absent")));
    ASSERT_TRUE(key->SetValue("Present", kRegDword, RegistryDword(0).data).ok());
    // A differently cased name removes the value written as Present.
    EXPECT_TRUE(key->DeleteValue("present").ok());
    key.reset();

    ASSERT_TRUE(_registry->OpenKey(_path, RegistryAccess::queryValues, key).ok());
    // Pre-filled, so the check proves QueryValue clears the optional for an absent value while
    // still returning ok.
    std::optional<RegistryValue> value = RegistryDword(9);
    EXPECT_TRUE(key->QueryValue("Present", value).ok());
    EXPECT_FALSE(value.has_value());
    // A key opened for queries cannot be written.
    EXPECT_FALSE(key->SetValue("Other", kRegDword, RegistryDword(1).data).ok());
    key.reset();

    // The whole tree goes, the key itself included.
    ASSERT_TRUE(_registry->DeleteKeyTree(_path).ok());
    EXPECT_TRUE(IsNotFound(_registry->OpenKey(_path, RegistryAccess::queryValues, key)));
    // Nested went with its parent, so the delete covered subkeys.
    EXPECT_TRUE(IsNotFound(_registry->OpenKey(_path + "\\Nested", RegistryAccess::queryValues, key)));
}

}  // namespace
}  // namespace orvanel::os
