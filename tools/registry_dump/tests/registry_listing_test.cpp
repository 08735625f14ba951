#include "tools/registry_dump/registry_listing.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "host/os/registry.h"

namespace orvanel::tools {
namespace {

// Every hive has the Internet Settings key, as every Windows profile does.
const std::string kInternetSettingsKeys =
    "HKCU\n"
    "HKCU\\Software\n"
    "HKCU\\Software\\Microsoft\n"
    "HKCU\\Software\\Microsoft\\Windows\n"
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\n"
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\n";

// A current-user hive of the host's own stand-in in a fresh data folder.
class RegistryListingTest : public ::testing::Test {
protected:
    RegistryListingTest() {
        // The previous value, if any, is kept so the destructor can restore it; otherwise the
        // variable would leak into later tests in the same process.
        if (const char* old = std::getenv("ORVANEL_LOCAL_APPDATA")) _previous = old;
        ::setenv("ORVANEL_LOCAL_APPDATA", qPrintable(_folder.path()), 1);
        registry = os::OpenCurrentUserRegistry();
    }
    ~RegistryListingTest() override {
        if (_previous) {
            ::setenv("ORVANEL_LOCAL_APPDATA", _previous->c_str(), 1);
        } else {
            ::unsetenv("ORVANEL_LOCAL_APPDATA");
        }
    }

    // Creates the key path, including missing parents such as Software\Orvanel, and writes one
    // value. A failed ASSERT here returns from this helper only, so the test still goes on to its
    // comparison.
    void Set(const std::string& key, const std::string& name, const os::RegistryValue& value) {
        std::unique_ptr<os::RegistryKey> opened;
        ASSERT_TRUE(registry->CreateKey(key, opened).ok());
        ASSERT_TRUE(opened->SetValue(name, value.type, value.data).ok());
    }
    // The hive directory on disk: keys are subdirectories and values are files in them, which the
    // second test relies on.
    std::string Hive() const { return _folder.filePath(kCurrentUserHive).toStdString(); }

    std::unique_ptr<os::Registry> registry;

private:
    QTemporaryDir _folder;
    std::optional<std::string> _previous;
};

TEST_F(RegistryListingTest, PrintsEveryKeyAndValueAsText) {
    const std::string settings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    Set(settings, "ProxyEnable", os::RegistryDword(1));
    Set(settings, "ProxyServer", os::RegistryString("127.0.0.1:10809"));
    Set(settings, "AutoConfigURL", os::RegistryString(""));
    // An empty name is the key's default value and is listed as (Default), ahead of the other
    // names; the non-ASCII text checks the UTF-16 round trip.
    Set("Software\\Orvanel\\ProxyBackup", "", os::RegistryString("节点 ü"));
    // The newline and the backslash must print as backslash-n and a doubled backslash, so the
    // value stays on one line.
    Set("Software\\Orvanel\\ProxyBackup", "Names: a/b", os::RegistryString("line\none\\two"));
    // The eight bytes are read low byte first, as the expected 0x2710 (10000) shows.
    Set("Software\\Orvanel\\ProxyBackup", "Taken", {os::kRegQword, {0x10, 0x27, 0, 0, 0, 0, 0, 0}});
    Set("Software\\Orvanel\\ProxyBackup", "Blob", {os::kRegBinary, {0x00, 0xAB, 0x7F}});
    // Two UTF-16 strings, each ending in a zero unit, then a final zero unit; the parts print
    // joined by a literal \0.
    Set("Software\\Orvanel\\ProxyBackup", "List", {os::kRegMultiSz, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}});
    // A DWORD of only two bytes is not read as a number, so it falls back to hex bytes.
    Set("Software\\Orvanel\\ProxyBackup", "Odd", {os::kRegDword, {1, 2}});

    EXPECT_EQ(ListRegistryHive(Hive(), "HKCU"), kInternetSettingsKeys +
                                                    "    AutoConfigURL    REG_SZ    \n"
                                                    "    ProxyEnable    REG_DWORD    0x1 (1)\n"
                                                    "    ProxyServer    REG_SZ    127.0.0.1:10809\n"
                                                    "HKCU\\Software\\Orvanel\n"
                                                    "HKCU\\Software\\Orvanel\\ProxyBackup\n"
                                                    "    (Default)    REG_SZ    节点 ü\n"
                                                    "    Blob    REG_BINARY    00 ab 7f\n"
                                                    "    List    REG_MULTI_SZ    a\\0b\n"
                                                    "    Names: a/b    REG_SZ    line\\none\\\\two\n"
                                                    "    Odd    REG_DWORD    01 02\n"
                                                    "    Taken    REG_QWORD    0x2710 (10000)\n");
}

TEST_F(RegistryListingTest, AWriteInProgressIsLeftOutAndADamagedValueShown) {
    Set("Software\\Orvanel", "Kept", os::RegistryDword(7));
    // The key's directory; the two files written next to the value Kept imitate a value still
    // being written and a value too short to parse.
    const std::string key = Hive() + "/Software/Orvanel";
    std::ofstream(key + "/~Kept.123.0", std::ios::binary) << "half";
    std::ofstream(key + "/Short", std::ios::binary) << "ab";

    // The ~-prefixed file is left out entirely, while Short is listed with its size in place of a
    // type and value.
    EXPECT_EQ(ListRegistryHive(Hive(), "HKCU"), kInternetSettingsKeys +
                                                    "HKCU\\Software\\Orvanel\n"
                                                    "    Kept    REG_DWORD    0x7 (7)\n"
                                                    "    Short    (unreadable: 2 bytes)\n");
    // A hive path that does not exist lists as empty text rather than failing.
    EXPECT_EQ(ListRegistryHive(Hive() + "/absent", "HKCU"), "");
}

}  // namespace
}  // namespace orvanel::tools
