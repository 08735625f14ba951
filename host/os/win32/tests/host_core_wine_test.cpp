// The host's portable core over the real Win32 backend: the proxy snapshot in the registry of
// the Wine prefix, protected storage with DPAPI, and the watchdog role of the executable.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/core/host_system.h"
#include "host/core/protected_storage.h"
#include "host/core/proxy_snapshot.h"
#include "host/os/data_protection.h"
#include "host/os/executable_path.h"
#include "host/os/local_app_data.h"
#include "host/os/proxy_change_notifier.h"
#include "host/os/win32/handle.h"
#include "host/os/win32/text.h"
#include "host/os/win32/tests/internet_settings_test.h"

namespace orvanel::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using os::RegistryValue;

using wine_testing::InternetSettingsTest;
using wine_testing::ProxyState;
using wine_testing::WindowsPath;

// Builds a value of any type and bytes directly, so cases can store data that the typed helpers
// would not produce.
RegistryValue Raw(std::uint32_t type, std::vector<std::uint8_t> data) {
    return RegistryValue{type, std::move(data)};
}

// The host's own values while system-proxy mode runs.
const ProxyState kHostValues{
    {"ProxyEnable", os::RegistryDword(1)},
    {"ProxyServer", os::RegistryString("http=127.0.0.1:27890;https=127.0.0.1:27890;socks=127.0.0.1:27891")},
    {"ProxyOverride", std::nullopt},
    {"AutoConfigURL", os::RegistryString("")},
    {"AutoDetect", os::RegistryDword(0)},
};

// For each case: store the user's values, save a snapshot, overwrite with the host's values, then
// restore. Every value must come back with the same type and bytes, including absent ones. The
// snapshot key must be gone, and exactly one settings-change notification must have been sent.
TEST_F(InternetSettingsTest, SnapshotPutsBackTheUsersValuesByteForByte) {
    const std::vector<std::pair<const char*, ProxyState>> cases{
        {"nothing set",
         {{"ProxyEnable", std::nullopt},
          {"ProxyServer", std::nullopt},
          {"ProxyOverride", std::nullopt},
          {"AutoConfigURL", std::nullopt},
          {"AutoDetect", std::nullopt}}},
        {"mixed types, a NUL inside a string, no data",
         {{"ProxyEnable", os::RegistryDword(0)},
          {"ProxyServer", Raw(os::kRegSz, {'p', 0, 0, 0, 'q', 0, 0, 0})},
          {"ProxyOverride", os::RegistryString("<local>;*.example")},
          {"AutoConfigURL", Raw(os::kRegSz, {})},
          {"AutoDetect", Raw(os::kRegBinary, {1, 0, 0, 0, 0xFF})}}},
        {"a user proxy of their own",
         {{"ProxyEnable", os::RegistryDword(1)},
          {"ProxyServer", os::RegistryString("proxy.example:3128")},
          {"ProxyOverride", std::nullopt},
          {"AutoConfigURL", os::RegistryString("http://wpad.example/proxy.pac")},
          {"AutoDetect", Raw(os::kRegQword, {1, 0, 0, 0, 0, 0, 0, 0})}}},
    };
    for (const auto& [name, user] : cases) {
        SCOPED_TRACE(name);
        SetState(user);
        const auto saved = _snapshot.SaveProxySnapshot();
        ASSERT_TRUE(saved.ok) << saved.message;
        ASSERT_TRUE(SnapshotExists());
        SetState(kHostValues);

        // Counting notifications around the restore shows that it signals the change once, and
        // that a restore with no snapshot left signals nothing.
        const auto before = os::ProxySettingsNotificationCount();
        const auto restored = _snapshot.RestoreProxySnapshot();
        ASSERT_TRUE(restored.ok) << restored.message;
        EXPECT_EQ(State(), user);
        EXPECT_FALSE(SnapshotExists());
        EXPECT_EQ(os::ProxySettingsNotificationCount(), before + 1);

        // Nothing left to restore: success, and nobody is told anything.
        ASSERT_TRUE(_snapshot.RestoreProxySnapshot().ok);
        EXPECT_EQ(os::ProxySettingsNotificationCount(), before + 1);
    }
}

// A second thread holds the snapshot's named lock, so a save with a 30 ms wait fails, gives the
// earlier-failure message and writes no snapshot. After that thread exits still holding the lock,
// the lock is abandoned and the same save succeeds.
TEST_F(InternetSettingsTest, AnotherHolderOfTheSnapshotLockMakesSaveWaitAndFail) {
    SetState(kHostValues);
    // The mutex belongs to the thread that takes it, as it would to another process.
    std::mutex mutex;
    std::condition_variable changed;
    bool taken = false;
    bool end = false;
    // The lock is taken without waiting. The condition variable then keeps the thread, and so the
    // lock, alive until the main thread sets `end`.
    std::thread holder([&] {
        std::unique_ptr<os::NamedLock> held;
        ASSERT_TRUE(os::AcquireNamedLock(kProxySnapshotLockName, 0ms, held).ok());
        std::unique_lock lock(mutex);
        taken = true;
        changed.notify_all();
        changed.wait(lock, [&] { return end; });
        // Ends without releasing it, as a process that dies would: abandoned.
        (void)held.release();
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return taken; });
    }
    // A separate snapshot with a short wait, so the failing save returns quickly instead of after
    // the fixture's 5000 ms.
    ProxySnapshot impatient(_system, 30ms);
    const auto saved = impatient.SaveProxySnapshot();
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.message, kSnapshotRestoreEarlierFailed);
    EXPECT_FALSE(SnapshotExists());

    {
        std::lock_guard lock(mutex);
        end = true;
    }
    changed.notify_all();
    holder.join();
    // Taking the abandoned lock counts as success, so the second save goes through.
    EXPECT_TRUE(impatient.SaveProxySnapshot().ok);
    EXPECT_TRUE(SnapshotExists());
}

// The watchdog role of the real executable, started as the host starts it.
#ifdef ORVANEL_EXECUTABLE
os::win32::UniqueHandle StartWatchdog(std::uint32_t watchedId) {
    // The watchdog is started with the id of the process it watches. The command line is built in
    // a mutable string, because CreateProcessW may write to that buffer.
    const auto executable = WindowsPath(ORVANEL_EXECUTABLE);
    std::wstring commandLine =
        L"\"" + executable + L"\" --orvanel-proxy-watchdog=" + std::to_wstring(watchedId);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information{};
    // A detached process without a window, so no console appears. The thread handle is closed at
    // once, and only the process handle is returned for waiting.
    if (!::CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          DETACHED_PROCESS | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &information)) {
        ADD_FAILURE() << os::win32::FormatWindowsError(::GetLastError());
        return {};
    }
    ::CloseHandle(information.hThread);
    return os::win32::UniqueHandle(information.hProcess);
}

// Waits up to 20 seconds. If the process has not exited by then, STILL_ACTIVE is returned, so any
// check against exit code 0 fails.
DWORD ExitCodeAfterExit(HANDLE process) {
    DWORD code = STILL_ACTIVE;
    if (::WaitForSingleObject(process, 20'000) != WAIT_OBJECT_0) return code;
    ::GetExitCodeProcess(process, &code);
    return code;
}

// The user's values are saved and then replaced by the host's. A child process that hangs is
// started, and the watchdog watches its id.
TEST_F(InternetSettingsTest, WatchdogRestoresOnceTheWatchedProcessEndsOrAtOnceWhenItIsGone) {
    const ProxyState user{{"ProxyEnable", os::RegistryDword(0)},
                          {"ProxyServer", os::RegistryString("proxy.example:3128")},
                          {"ProxyOverride", std::nullopt},
                          {"AutoConfigURL", std::nullopt},
                          {"AutoDetect", os::RegistryDword(1)}};
    SetState(user);
    ASSERT_TRUE(_snapshot.SaveProxySnapshot().ok);
    SetState(kHostValues);

    os::ProcessLaunch sleeperLaunch;
    sleeperLaunch.executable = os::GetExecutableDirectory() + "\\host_win32_test_child.exe";
    sleeperLaunch.arguments = {"hang"};
    auto sleeper = os::SpawnContained(sleeperLaunch);
    const auto sleeperId = static_cast<std::uint32_t>(sleeper->Id());
    auto watchdog = StartWatchdog(sleeperId);
    ASSERT_TRUE(watchdog);
    // While the watched process lives nothing is restored.
    EXPECT_EQ(::WaitForSingleObject(watchdog.Get(), 300), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(SnapshotExists());
    EXPECT_EQ(State(), kHostValues);

    // Dropping the sleeper's handle ends the watched process; the watchdog must then restore the
    // user's values, remove the snapshot and exit with 0.
    sleeper.reset();
    EXPECT_EQ(ExitCodeAfterExit(watchdog.Get()), 0u);
    EXPECT_EQ(State(), user);
    EXPECT_FALSE(SnapshotExists());

    // A process that is gone already: the restore comes at once.
    ASSERT_TRUE(_snapshot.SaveProxySnapshot().ok);
    SetState(kHostValues);
    // The same id now names a process that has ended, so the watchdog restores and exits without
    // waiting.
    watchdog = StartWatchdog(sleeperId);
    ASSERT_TRUE(watchdog);
    EXPECT_EQ(ExitCodeAfterExit(watchdog.Get()), 0u);
    EXPECT_EQ(State(), user);
    EXPECT_FALSE(SnapshotExists());
}
#endif

// Uses the same protected-state directory as the application, with a key made unique by the
// process id. TearDown removes the key's file and any leftover temporary file.
class ProtectedStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto appData = os::LocalAppDataPath();
        ASSERT_TRUE(appData);
        _directory = fs::u8path(*appData) / "Orvanel" / "ProtectedState";
        _key = "wine.test-" + std::to_string(::GetCurrentProcessId());
        _file = _directory / (_key + ".bin");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove(_file, ignored);
        fs::remove(fs::path(_file) += ".tmp", ignored);
    }

    // Overwrites the stored file with arbitrary bytes to imitate damage.
    void WriteRaw(const std::string& bytes) {
        std::ofstream(_file, std::ios::binary | std::ios::trunc) << bytes;
    }

    SystemHost _system;
    // Declared after _system, so the system it refers to is constructed first.
    ProtectedStorage _storage{_system};
    fs::path _directory;
    fs::path _file;
    std::string _key;
};

TEST_F(ProtectedStorageTest, ValuesRoundTripThroughOneDpapiFilePerKey) {
    // Pre-set to a value to show that a key with no file reads as absent. Deleting a missing key
    // also succeeds.
    std::optional<std::vector<std::uint8_t>> value{{1}};
    ASSERT_TRUE(_storage.ReadProtectedValue(_key, value).ok);
    EXPECT_FALSE(value);
    EXPECT_TRUE(_storage.DeleteProtectedValue(_key).ok);

    const std::string secret = "remembered password: correct horse battery staple";
    const std::vector<std::uint8_t> plain(secret.begin(), secret.end());
    ASSERT_TRUE(_storage.WriteProtectedValue(_key, plain).ok);
    ASSERT_TRUE(fs::exists(_file));
    EXPECT_FALSE(fs::exists(fs::path(_file) += ".tmp"));
    // The file on disk must be a blob that UnprotectData accepts, carrying the storage's
    // description, with no trace of the secret in clear.
    std::ifstream file(_file, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    file.close();
    EXPECT_EQ(stored.find("correct horse"), std::string::npos);
    std::vector<std::uint8_t> blobPlain;
    std::string description;
    ASSERT_TRUE(
        os::UnprotectData(std::vector<std::uint8_t>(stored.begin(), stored.end()), blobPlain, &description)
            .ok());
    EXPECT_EQ(description, kProtectedStateDescription);

    ASSERT_TRUE(_storage.ReadProtectedValue(_key, value).ok);
    EXPECT_EQ(value, plain);
    // An empty value is stored and read back as an empty vector, not as absent.
    ASSERT_TRUE(_storage.WriteProtectedValue(_key, {}).ok);
    ASSERT_TRUE(_storage.ReadProtectedValue(_key, value).ok);
    EXPECT_EQ(value, std::vector<std::uint8_t>{});

    ASSERT_TRUE(_storage.DeleteProtectedValue(_key).ok);
    EXPECT_FALSE(fs::exists(_file));
}

// Each kind of damage must give a failure with its own message rather than a missing value, and
// must leave the file in place.
TEST_F(ProtectedStorageTest, DamagedFilesReadAsFailuresNeverAsAbsent) {
    ASSERT_TRUE(_storage.WriteProtectedValue(_key, {1, 2, 3}).ok);
    // An empty file and one of 131073 bytes, one more than the 131072 limit used in the file
    // tests, are both invalid. Bytes that are not a blob fail at decryption.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "Protected storage contains an invalid value."},
        {std::string(131'073, 'x'), "Protected storage contains an invalid value."},
        {"not a protected blob", "Protected storage could not be decrypted."},
    };
    for (const auto& [content, message] : cases) {
        SCOPED_TRACE(content.size());
        WriteRaw(content);
        std::optional<std::vector<std::uint8_t>> value;
        const auto read = _storage.ReadProtectedValue(_key, value);
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.message, message);
        EXPECT_FALSE(value);
        EXPECT_TRUE(fs::exists(_file));
    }
}

}  // namespace
}  // namespace orvanel::host
