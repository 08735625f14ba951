/*
 * Tests ProxySnapshot against a FakeHostSystem whose in-memory registry can fail chosen opens,
 * reads and writes, and whose lock can time out. Save copies the proxy values under the internet
 * settings key into the snapshot key along with an Active flag. Restore writes those values back,
 * deletes values that were absent when saved, removes the snapshot key and sends one notification.
 * Value names are case-folded, so lookups use lower-case names. A save first restores any earlier
 * snapshot, and a failed restore keeps the snapshot so it can be retried.
 */
#include "host/core/proxy_snapshot.h"

#include <gtest/gtest.h>

#include "host/core/tests/fake_host_system.h"

namespace orvanel::host {
namespace {

using os::RegistryValue;
using testing::FakeHostSystem;
using testing::Folded;

// Builds a value from any type code and bytes, so tests can use data the typed helpers would not
// produce, such as a DWORD only two bytes long.
RegistryValue Raw(std::uint32_t type, std::vector<std::uint8_t> bytes) {
    return {type, std::move(bytes)};
}

class ProxySnapshotTest : public ::testing::Test {
protected:
    void SetSetting(std::string_view name, RegistryValue value) {
        system.memoryRegistry.Put(kInternetSettingsKey, name, std::move(value));
    }
    testing::MemoryRegistry::Values Settings() {
        return system.memoryRegistry.ValuesOf(kInternetSettingsKey);
    }
    // What system-proxy mode writes over the user's values.
    void Overwrite() {
        SetSetting("ProxyEnable", os::RegistryDword(1));
        SetSetting("ProxyServer", os::RegistryString("http=127.0.0.1:1;https=127.0.0.1:1;socks=127.0.0.1:2"));
        SetSetting("AutoConfigURL", os::RegistryString(""));
        SetSetting("AutoDetect", os::RegistryDword(0));
    }

    FakeHostSystem system;
    // Declared after system, so the fake system exists before the snapshot is constructed from it.
    ProxySnapshot snapshot{system, std::chrono::milliseconds(5000)};
};

TEST_F(ProxySnapshotTest, RoundTripsTypesAndBytesExactly) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, RegistryValue>> before;
    };
    // UTF-16LE bytes for a, NUL, b, NUL: a string with an inner NUL that must survive the round
    // trip byte for byte.
    const std::vector<std::uint8_t> textWithNul = {'a', 0, 0, 0, 'b', 0, 0, 0};
    const Case cases[] = {
        {"no values at all", {}},
        {"mixed types, a REG_SZ with an inner NUL, zero bytes",
         {{"ProxyEnable", Raw(os::kRegBinary, {1, 2, 3})},
          {"ProxyServer", Raw(os::kRegSz, textWithNul)},
          {"ProxyOverride", Raw(os::kRegExpandSz, {})},
          {"AutoConfigURL", Raw(os::kRegMultiSz, {'x', 0, 0, 0, 0, 0})},
          {"AutoDetect", Raw(os::kRegQword, {1, 0, 0, 0, 0, 0, 0, 0})}}},
        {"some present",
         {{"ProxyOverride", os::RegistryString("<local>")}, {"AutoDetect", os::RegistryDword(1)}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // Empties the settings key so values from the previous case do not carry into this one.
        system.memoryRegistry.keys[Folded(kInternetSettingsKey)].clear();
        for (const auto& [name, value] : test.before) SetSetting(name, value);
        // This value is outside the proxy set: the size check shows it is not copied, and it must
        // still be present after the restore.
        SetSetting("Unrelated", os::RegistryDword(9));
        const auto before = Settings();

        ASSERT_TRUE(snapshot.SaveProxySnapshot().ok);
        const auto saved = system.memoryRegistry.ValuesOf(kProxySnapshotKey);
        EXPECT_EQ(saved.at("active"), os::RegistryDword(1));
        // Besides one entry per copied value, six more are expected, Active among them; the
        // mixed-types case has five copies, giving 11 entries.
        EXPECT_EQ(saved.size(), 6 + test.before.size());
        Overwrite();
        // Read after the save and overwrite, so the check below counts only the restore's
        // notification: exactly one.
        const int notifications = system.notifications;
        ASSERT_TRUE(snapshot.RestoreProxySnapshot().ok);
        EXPECT_EQ(Settings(), before);
        EXPECT_FALSE(system.memoryRegistry.HasKey(kProxySnapshotKey));
        EXPECT_EQ(system.notifications, notifications + 1);
    }
}

TEST_F(ProxySnapshotTest, NothingOrAnIncompleteSnapshotLeavesTheSettingsAlone) {
    Overwrite();
    const auto overwritten = Settings();
    EXPECT_TRUE(snapshot.RestoreProxySnapshot().ok);
    EXPECT_EQ(system.notifications, 0);

    // Three snapshots that restore must treat as inactive: no Active value, Active of 0, and a
    // DWORD only two bytes long. Each is deleted without touching the settings.
    for (const auto& active : {std::optional<RegistryValue>{}, std::optional(os::RegistryDword(0)),
                               std::optional(Raw(os::kRegDword, {1, 0}))}) {
        // Gives the snapshot a value that restore would apply if it treated the snapshot as
        // active.
        system.memoryRegistry.Put(kProxySnapshotKey, "ProxyEnable_present", os::RegistryDword(0));
        if (active) system.memoryRegistry.Put(kProxySnapshotKey, "Active", *active);
        EXPECT_TRUE(snapshot.RestoreProxySnapshot().ok);
        EXPECT_FALSE(system.memoryRegistry.HasKey(kProxySnapshotKey));
        EXPECT_EQ(Settings(), overwritten);
    }
    // None of these restores sends a notification, not even the one with no snapshot at all.
    EXPECT_EQ(system.notifications, 0);
}

TEST_F(ProxySnapshotTest, AFailedRestoreKeepsTheSnapshotAndAFullRetryFinishesIt) {
    SetSetting("ProxyEnable", os::RegistryDword(0));
    SetSetting("ProxyServer", os::RegistryString("corp:8080"));
    SetSetting("ProxyOverride", os::RegistryString("<local>"));
    SetSetting("AutoConfigURL", os::RegistryString("http://wpad/wpad.dat"));
    const auto before = Settings();
    ASSERT_TRUE(snapshot.SaveProxySnapshot().ok);
    Overwrite();

    // Only the next write of AutoConfigURL fails, which lets the retry below succeed.
    system.memoryRegistry.FailWritesOf("AutoConfigURL", 1);
    const auto failed = snapshot.RestoreProxySnapshot();
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message, kSnapshotRestoreIncomplete);
    // The values before the failure are back, the rest not yet.
    EXPECT_EQ(Settings().at("proxyserver"), os::RegistryString("corp:8080"));
    EXPECT_EQ(Settings().at("autoconfigurl"), os::RegistryString(""));
    EXPECT_TRUE(system.memoryRegistry.HasKey(kProxySnapshotKey));
    // A partial restore sends no notification.
    EXPECT_EQ(system.notifications, 0);

    EXPECT_TRUE(snapshot.RestoreProxySnapshot().ok);
    EXPECT_EQ(Settings(), before);
    EXPECT_FALSE(system.memoryRegistry.HasKey(kProxySnapshotKey));
}

TEST_F(ProxySnapshotTest, SaveRestoresAnEarlierSnapshotFirst) {
    SetSetting("ProxyServer", os::RegistryString("user"));
    ASSERT_TRUE(snapshot.SaveProxySnapshot().ok);
    Overwrite();
    // A second save (a new UI process after a crash) keeps the user's values, not ours.
    ASSERT_TRUE(snapshot.SaveProxySnapshot().ok);
    // The snapshot still holds the first saved value, even though ProxyServer held the overwritten
    // text when the second save ran.
    EXPECT_EQ(system.memoryRegistry.ValuesOf(kProxySnapshotKey).at("proxyserver"),
              os::RegistryString("user"));
    // One lock for the save with its restore.
    EXPECT_EQ(system.lockAcquisitions, 2);
}

TEST_F(ProxySnapshotTest, FailuresCarryTheirMessages) {
    // Each row injects one fault, picks save or restore, and gives the expected message and
    // whether the snapshot key should exist afterwards.
    struct Row {
        const char* what;
        std::function<void(FakeHostSystem&)> fault;
        bool save;
        const char* message;
        bool snapshotRemains;
    };
    const Row rows[] = {
        {"save: lock not taken", [](auto& s) { s.lockTimesOut = true; }, true, kSnapshotRestoreEarlierFailed,
         false},
        {"restore: lock not taken", [](auto& s) { s.lockTimesOut = true; }, false, kSnapshotOpenFailed, true},
        {"save: settings not opened",
         [](auto& s) { s.memoryRegistry.FailOpenOf(kInternetSettingsKey, os::RegistryAccess::queryValues); },
         true, kSnapshotCreateFailed, false},
        {"save: snapshot not created",
         [](auto& s) { s.memoryRegistry.FailOpenOf(kProxySnapshotKey, os::RegistryAccess::setValues); }, true,
         kSnapshotCreateFailed, false},
        {"save: a value not read", [](auto& s) { s.memoryRegistry.FailReadsOf("ProxyOverride"); }, true,
         kSnapshotSaveIncomplete, false},
        {"save: Active not written", [](auto& s) { s.memoryRegistry.FailWritesOf("Active"); }, true,
         kSnapshotSaveIncomplete, false},
        {"restore: snapshot not opened",
         [](auto& s) { s.memoryRegistry.FailOpenOf(kProxySnapshotKey, os::RegistryAccess::queryValues); },
         false, kSnapshotOpenFailed, true},
        {"restore: settings not opened",
         [](auto& s) { s.memoryRegistry.FailOpenOf(kInternetSettingsKey, os::RegistryAccess::setValues); },
         false, kProxySettingsOpenFailed, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FakeHostSystem faulty;
        ProxySnapshot subject(faulty, std::chrono::milliseconds(1));
        // Restore rows need a saved snapshot, made before the fault is injected.
        if (!row.save) {
            faulty.memoryRegistry.Put(kInternetSettingsKey, "ProxyServer", os::RegistryString("user"));
            ASSERT_TRUE(subject.SaveProxySnapshot().ok);
        }
        row.fault(faulty);
        const auto result = row.save ? subject.SaveProxySnapshot() : subject.RestoreProxySnapshot();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, row.message);
        // Every failed save leaves no snapshot key, even when the lock was not taken; every failed
        // restore keeps it for a later retry.
        EXPECT_EQ(faulty.memoryRegistry.HasKey(kProxySnapshotKey), row.snapshotRemains);
    }
}

}  // namespace
}  // namespace orvanel::host
