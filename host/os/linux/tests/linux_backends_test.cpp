/*
 * Exercises the Linux backends end to end against the real filesystem, environment, sockets and
 * processes: local app data resolution, the registry store, data protection with its key file,
 * named locks, small-file helpers, loopback probes and spawned processes. Each test gets a fixture
 * that points ORVANEL_LOCAL_APPDATA at a fresh temporary directory and restores the variable and
 * deletes the directory afterwards. So the registry, the key file and the lock state start empty
 * in every test. Several tests fork children, which report back only through their exit status or
 * through files under that directory.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "host/os/data_protection.h"
#include "host/os/files.h"
#include "host/os/local_app_data.h"
#include "host/os/named_lock.h"
#include "host/os/network.h"
#include "host/os/process.h"
#include "host/os/registry.h"

namespace orvanel::os {
namespace {

namespace fs = std::filesystem;

// A one-byte payload for tests where the protected content itself does not matter.
const std::vector<std::uint8_t> kOne = {1};

// Points the local application data at a fresh directory for one test.
class LinuxBackendTest : public ::testing::Test {
protected:
    // A random suffix keeps concurrent runs from sharing one directory. The old value of the
    // variable is saved before it is overwritten, so the destructor can put it back.
    LinuxBackendTest() {
        std::random_device device;
        root = fs::temp_directory_path() / ("orvanel-os-" + std::to_string(device()));
        fs::create_directories(root);
        if (const char* old = std::getenv("ORVANEL_LOCAL_APPDATA")) previous = old;
        ::setenv("ORVANEL_LOCAL_APPDATA", root.c_str(), 1);
    }
    // Restores the variable exactly: reset to its old value if one existed, otherwise removed, so
    // later tests see the original environment.
    ~LinuxBackendTest() override {
        if (previous) {
            ::setenv("ORVANEL_LOCAL_APPDATA", previous->c_str(), 1);
        } else {
            ::unsetenv("ORVANEL_LOCAL_APPDATA");
        }
        fs::remove_all(root);
    }
    // The test expects the data protection key under the overridden app data root, at
    // Orvanel/DataProtection/user.key.
    fs::path KeyFile() const { return root / "Orvanel" / "DataProtection" / "user.key"; }

    fs::path root;
    std::optional<std::string> previous;
};

// Checks the order of lookup. A non-empty override wins and is normalized; an empty override
// yields no path. Without it, an absolute XDG_DATA_HOME is used, a relative one is ignored, and
// the fallback is HOME plus .local/share.
TEST_F(LinuxBackendTest, LocalAppDataFollowsTheApplicationsRule) {
    // Restores HOME and XDG_DATA_HOME when the test body ends, even if an assertion returns early.
    // The fixture destructor then restores ORVANEL_LOCAL_APPDATA.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
        ~Saved() {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    };
    const auto save = [](const char* name) {
        const char* value = std::getenv(name);
        return Saved{name, value ? std::optional<std::string>(value) : std::nullopt};
    };
    const Saved home = save("HOME");
    const Saved dataHome = save("XDG_DATA_HOME");
    // Still the fixture's value here, returned as given.
    EXPECT_EQ(LocalAppDataPath(), root.string());
    ::setenv("ORVANEL_LOCAL_APPDATA", "/a//b/./c/../d/", 1);
    // Normalization traced: "/a//b/./c/../d/" collapses the double slash, drops ".", cancels
    // "c/.." and the trailing slash, leaving "/a/b/d".
    EXPECT_EQ(LocalAppDataPath(), "/a/b/d");
    ::setenv("ORVANEL_LOCAL_APPDATA", "", 1);
    EXPECT_EQ(LocalAppDataPath(), std::nullopt);
    ::unsetenv("ORVANEL_LOCAL_APPDATA");
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ::setenv("HOME", "/home/someone/", 1);
    // The relative XDG_DATA_HOME is skipped, so HOME is used, and its trailing slash does not
    // double up in the result.
    EXPECT_EQ(LocalAppDataPath(), "/home/someone/.local/share");
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(LocalAppDataPath(), "/data/home");
}

TEST_F(LinuxBackendTest, RegistryKeepsTypedRawBytesAndIgnoresCase) {
    auto registry = OpenCurrentUserRegistry();
    std::unique_ptr<RegistryKey> key;
    // A profile always has Internet Settings.
    ASSERT_TRUE(registry
                    ->OpenKey("software\\MICROSOFT\\Windows\\CurrentVersion\\Internet Settings",
                              RegistryAccess::queryValues, key)
                    .ok());
    // Before CreateKey the backup key does not exist, and opening it must report not-found rather
    // than a generic failure.
    const auto missing =
        registry->OpenKey("Software\\Orvanel\\ProxyBackup", RegistryAccess::queryValues, key);
    EXPECT_TRUE(IsNotFound(missing));

    ASSERT_TRUE(registry->CreateKey("Software\\Orvanel\\ProxyBackup", key).ok());
    // The cases cover an empty string, a zero-length binary value, the empty (default) value name,
    // raw multi-string bytes, a name with slashes and dots stored as given, and a type code
    // outside the known constants. Every one must read back byte for byte.
    const std::vector<std::pair<std::string, RegistryValue>> values = {
        {"ProxyServer", RegistryString("http=127.0.0.1:1")},
        {"AutoConfigURL", RegistryString("")},
        {"Empty", RegistryValue{kRegBinary, {}}},
        {"", RegistryValue{kRegQword, {1, 2, 3, 4, 5, 6, 7, 8}}},
        {"a/b\\..", RegistryValue{kRegMultiSz, {'x', 0, 0, 0}}},
        {"Odd type", RegistryValue{0xDEADBEEF, {0xFF}}},
    };
    for (const auto& [name, value] : values)
        ASSERT_TRUE(key->SetValue(name, value.type, value.data).ok()) << name;
    // An empty string still encodes as two zero bytes, not as zero bytes.
    EXPECT_EQ(RegistryString("").data, (std::vector<std::uint8_t>{0, 0}));

    std::unique_ptr<RegistryKey> reader;
    // Opened under different letter case than it was created with, yet it must find the same key
    // and values.
    ASSERT_TRUE(
        registry->OpenKey("SOFTWARE\\orvanel\\proxybackup", RegistryAccess::queryValues, reader).ok());
    for (const auto& [name, value] : values) {
        std::optional<RegistryValue> read;
        ASSERT_TRUE(reader->QueryValue(name, read).ok());
        EXPECT_EQ(read, value) << name;
    }
    std::optional<RegistryValue> read;
    ASSERT_TRUE(reader->QueryValue("proxyserver", read).ok());
    EXPECT_EQ(read, RegistryString("http=127.0.0.1:1"));
    ASSERT_TRUE(reader->QueryValue("never", read).ok());
    EXPECT_EQ(read, std::nullopt);
    // A key opened only for querying refuses writes.
    EXPECT_FALSE(reader->SetValue("x", kRegDword, RegistryDword(1).data).ok());

    // Rewriting under other letter case replaces the one value.
    ASSERT_TRUE(key->SetValue("PROXYSERVER", kRegDword, RegistryDword(7).data).ok());
    ASSERT_TRUE(reader->QueryValue("ProxyServer", read).ok());
    EXPECT_EQ(read, RegistryDword(7));
    // Deleting under yet another casing removes the single value; a second delete then reports
    // not-found.
    ASSERT_TRUE(key->DeleteValue("proxyServer").ok());
    EXPECT_TRUE(IsNotFound(key->DeleteValue("ProxyServer")));

    // Deleting the parent tree under other casing also removes the ProxyBackup subkey, so both the
    // open and a repeated delete report not-found.
    ASSERT_TRUE(registry->DeleteKeyTree("Software\\ORVANEL").ok());
    EXPECT_TRUE(IsNotFound(registry->OpenKey("Software\\Orvanel", RegistryAccess::queryValues, key)));
    EXPECT_TRUE(IsNotFound(registry->DeleteKeyTree("Software\\Orvanel")));
}

// A blob must decrypt back to the secret and its description. The key file must be owner
// read/write only, its directory owner-only, and the key 32 bytes long. The first four secret
// bytes must not appear in the blob.
TEST_F(LinuxBackendTest, DataProtectionRoundTripsAndRefusesChangedBlobsAndKeys) {
    const std::vector<std::uint8_t> secret = {'p', 'a', 's', 's', 0, 1};
    std::vector<std::uint8_t> blob;
    ASSERT_TRUE(ProtectData(secret, "Orvanel protected state", blob).ok());
    EXPECT_EQ(fs::status(KeyFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(KeyFile().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::file_size(KeyFile()), 32u);
    EXPECT_EQ(std::search(blob.begin(), blob.end(), secret.begin(), secret.begin() + 4), blob.end());

    std::vector<std::uint8_t> plain;
    std::string description;
    ASSERT_TRUE(UnprotectData(blob, plain, &description).ok());
    EXPECT_EQ(plain, secret);
    EXPECT_EQ(description, "Orvanel protected state");
    std::vector<std::uint8_t> empty;
    // An empty payload with an empty description must still round trip to an empty result.
    ASSERT_TRUE(ProtectData({}, "", empty).ok());
    ASSERT_TRUE(UnprotectData(empty, plain).ok());
    EXPECT_TRUE(plain.empty());

    // Every byte is covered: header, description, ciphertext and tag.
    for (std::size_t i = 0; i < blob.size(); ++i) {
        auto changed = blob;
        changed[i] ^= 0x01;
        EXPECT_FALSE(UnprotectData(changed, plain).ok()) << "byte " << i;
    }
    // Dropping the last byte must also fail, not just flipping one.
    EXPECT_FALSE(UnprotectData(std::span(blob).first(blob.size() - 1), plain).ok());

    // Another user's key (a new key file) cannot read it.
    fs::remove(KeyFile());
    EXPECT_FALSE(UnprotectData(blob, plain).ok());
}

// Unprotect must refuse a key file that the group can read, with a message mentioning the mode.
// Protect must refuse a key of the wrong length, with a message mentioning size.
TEST_F(LinuxBackendTest, DataProtectionRefusesAKeyFileItCannotTrust) {
    std::vector<std::uint8_t> blob;
    ASSERT_TRUE(ProtectData(kOne, "d", blob).ok());
    std::vector<std::uint8_t> plain;

    fs::permissions(KeyFile(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const auto loose = UnprotectData(blob, plain);
    EXPECT_FALSE(loose.ok());
    EXPECT_NE(loose.text().find("mode"), std::string::npos);

    fs::permissions(KeyFile(), fs::perms::owner_read | fs::perms::owner_write);
    // Appends one byte, making the key 33 bytes long.
    std::ofstream(KeyFile(), std::ios::app) << 'x';
    const auto longer = ProtectData(kOne, "d", blob);
    EXPECT_FALSE(longer.ok());
    EXPECT_NE(longer.text().find("size"), std::string::npos);
    // It is never replaced: the values stored under it would be lost.
    EXPECT_EQ(fs::file_size(KeyFile()), 33u);
}

// Four forked children each call ProtectData on a fresh directory at the same moment. Each writes
// its blob to a file and exits 0 only on success. The parent must then decrypt every blob with the
// one key left on disk.
TEST_F(LinuxBackendTest, RacingProcessesShareOneKey) {
    // Several children make the key at once; every blob opens with the key that won.
    std::vector<pid_t> children;
    const auto blobs = root / "blobs";
    fs::create_directories(blobs);
    for (int i = 0; i < 4; ++i) {
        // The child ends with _exit, so it never returns into the test framework or runs exit
        // handlers inherited from the parent.
        const pid_t child = ::fork();
        if (child == 0) {
            std::vector<std::uint8_t> blob;
            const std::vector<std::uint8_t> value = {static_cast<std::uint8_t>(i)};
            const bool ok = ProtectData(value, "race", blob).ok();
            std::ofstream(blobs / std::to_string(i), std::ios::binary)
                .write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < 4; ++i) {
        std::vector<std::uint8_t> blob;
        bool tooLarge = false;
        // A blob for one byte fits well within the 4096-byte read limit.
        ASSERT_TRUE(ReadSmallFile((blobs / std::to_string(i)).string(), 4096, blob, tooLarge).ok());
        std::vector<std::uint8_t> plain;
        ASSERT_TRUE(UnprotectData(blob, plain).ok()) << i;
        EXPECT_EQ(plain, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)}));
    }
    // No temporary key file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(KeyFile().parent_path()), fs::directory_iterator()), 1);
}

// While the first holder lives, a 20 ms attempt in this process fails and leaves the pointer null.
// Once the holder is reset, a zero-timeout attempt succeeds.
TEST_F(LinuxBackendTest, NamedLockExcludesOtherHoldersUntilReleased) {
    std::unique_ptr<NamedLock> first;
    ASSERT_TRUE(AcquireNamedLock("Orvanel.ProxySnapshot", std::chrono::milliseconds(0), first).ok());
    std::unique_ptr<NamedLock> second;
    EXPECT_FALSE(AcquireNamedLock("Orvanel.ProxySnapshot", std::chrono::milliseconds(20), second).ok());
    EXPECT_EQ(second, nullptr);
    // Another process waits as well.
    const pid_t child = ::fork();
    // The exit code is inverted: the child exits 0 when it fails to get the lock, which is what
    // the parent expects.
    if (child == 0) {
        std::unique_ptr<NamedLock> theirs;
        ::_exit(AcquireNamedLock("Orvanel.ProxySnapshot", std::chrono::milliseconds(20), theirs).ok() ? 1
                                                                                                      : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    first.reset();
    EXPECT_TRUE(AcquireNamedLock("Orvanel.ProxySnapshot", std::chrono::milliseconds(0), second).ok());
}

// The durable replace must leave no ".tmp" file. A read with a limit equal to the size (100)
// succeeds, while a limit of 99 sets tooLarge and leaves the output empty. A file under a missing
// directory may report either not-found kind.
TEST_F(LinuxBackendTest, FilesReplaceReadAndReportAbsence) {
    const auto path = (root / "value.bin").string();
    const std::vector<std::uint8_t> content(100, 7);
    ASSERT_TRUE(ReplaceFileDurably(path, content).ok());
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    std::vector<std::uint8_t> read;
    bool tooLarge = false;
    ASSERT_TRUE(ReadSmallFile(path, 100, read, tooLarge).ok());
    EXPECT_EQ(read, content);
    ASSERT_TRUE(ReadSmallFile(path, 99, read, tooLarge).ok());
    EXPECT_TRUE(tooLarge);
    EXPECT_TRUE(read.empty());
    const auto absent = ReadSmallFile((root / "none" / "x.bin").string(), 10, read, tooLarge);
    EXPECT_TRUE(IsNotFound(absent) || IsPathNotFound(absent));
    ASSERT_TRUE(RemoveFile(path).ok());
    EXPECT_TRUE(IsNotFound(RemoveFile(path)));
    bool regular = true;
    // A directory is not an error for ExamineRegularFile; it succeeds and sets regular to false.
    EXPECT_TRUE(ExamineRegularFile(root.string(), regular).ok());
    EXPECT_FALSE(regular);
}

TEST_F(LinuxBackendTest, LoopbackBindAndConnect) {
    // A port we hold: not bindable, and it answers.
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialized, so port 0 asks the kernel for a free port, which getsockname then reads
    // back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    const auto port = ntohs(address.sin_port);
    // While the listener holds the port, it cannot be bound and a connection succeeds; after close
    // both results flip.
    EXPECT_FALSE(IsLoopbackPortBindable(port));
    EXPECT_TRUE(ConnectLoopback(port));
    ::close(server);
    EXPECT_TRUE(IsLoopbackPortBindable(port));
    EXPECT_FALSE(ConnectLoopback(port));
}

TEST_F(LinuxBackendTest, DetachedStartReportsAMissingExecutableAndWaitsReturnForGoneProcesses) {
    std::unique_ptr<DetachedProcess> process;
    // A missing executable must fail with ENOENT, text identical to SystemErrorText(ENOENT), and
    // no process object.
    const auto missing =
        SpawnDetached({(root / "Orvanel").string(), {"--orvanel-proxy-watchdog=1"}, {}, false}, process);
    EXPECT_TRUE(IsNotFound(missing));
    EXPECT_EQ(missing.text(), SystemErrorText(ENOENT));
    EXPECT_EQ(process, nullptr);

    ASSERT_TRUE(SpawnDetached({"/bin/sleep", {"30"}, {}, false}, process).ok());
    // Its own session: it outlives a kill of our group.
    EXPECT_EQ(::getsid(static_cast<pid_t>(process->Id())), process->Id());
    EXPECT_TRUE(process->IsRunning());
    process->Terminate();
    EXPECT_TRUE(process->WaitForExit(std::chrono::seconds(10)));
    // The id is kept before reset so WaitForProcessExit can be called on a process that has
    // already exited and been released; the test expects it to return.
    const auto gone = static_cast<std::uint32_t>(process->Id());
    process.reset();
    WaitForProcessExit(gone);
}

// What a monitor waits on: handles made from a contained child while its object lives, which
// still name that child once the object is gone and the child reaped.
TEST_F(LinuxBackendTest, WaitHandlesOfAContainedChildOutliveItsObject) {
    ProcessLaunch launch;
    launch.executable = "/bin/sleep";
    launch.arguments = {"30"};
    // The copy must outlive both the original handle and the process object. Its 10 s wait ends
    // before sleep's 30 s only if dropping the process object ends the child.
    auto process = SpawnContained(launch);
    auto wait = process->WaitHandle();
    ASSERT_NE(wait, nullptr);
    const auto copy = wait->Duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->WaitForExit(std::chrono::milliseconds(20)));
    wait.reset();
    process.reset();
    EXPECT_TRUE(copy->WaitForExit(std::chrono::seconds(10)));
    EXPECT_TRUE(copy->HasExited());
}

}  // namespace
}  // namespace orvanel::os
