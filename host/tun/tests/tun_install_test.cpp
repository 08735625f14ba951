/*
 * Drives EnsureTunService and ConfigureTunService against a fake platform that uses real files
 * under a per-test temporary directory and keeps the service manager, registry, elevation and
 * process waits in memory. Every fake service handle writes through to one shared Record, so what
 * the installer does is visible to the caller that asked for elevation. RunElevated runs
 * ConfigureTunService synchronously under the administrator's SID, so an ensure call goes through
 * elevation, installation and start in one process. The Record's event list captures the order of
 * opening, stopping and waiting on the old process. The tests cover when elevation is skipped, how
 * a service is replaced, the failure messages, installer refusals, copying, uninstalling and
 * parsing the stored SID.
 */
#include "host/tun/tun_install.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "host/os/files.h"
#include "host/tun/tests/fake_registry.h"
#include "host/tun/tests/tun_test_support.h"
#include "host/tun/tun_service.h"
#include "host/tun/tun_service_main.h"

namespace orvanel::tun {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// IsUserAccountSid accepts only these two SIDs; the administrator's SID is the identity the fake
// installer runs under once elevation is approved.
constexpr char kUserSid[] = "S-1-5-21-1-2-3-1001";
constexpr char kAdminSid[] = "S-1-5-21-1-2-3-500";

// The codes for which the platform's predicates hold.
#ifdef _WIN32
constexpr std::uint32_t kAlreadyRunning = 1056, kMissing = 1060;
#else
constexpr std::uint32_t kAlreadyRunning = EALREADY, kMissing = ENOENT;
#endif

// The service manager's record of "OrvanelTun".
struct Record {
    // OpenService fails with kMissing while this is false; CreateService sets it.
    bool exists = false;
    os::ServiceState state = os::ServiceState::stopped;
    std::uint32_t pid = 0;
    std::string binaryPath;
    std::string sddl;
    // Start fails before it looks at the state, and the start is still counted.
    bool startFails = false;
    // Start then leaves the state at startPending, so any poll for the running state never
    // succeeds.
    bool neverRuns = false;
    // Counts every call to Start, including refused ones, so an "already running" answer still
    // counts as one start.
    int starts = 0;
    int stops = 0;
    bool deleted = false;
    // Opening, stopping and waiting, in order: "open 55", "stop", "wait 55".
    std::vector<std::string> events;
};

// Holds a reference rather than a copy, so every handle opened on the service reads and changes
// the same Record.
class FakeService final : public os::ServiceHandle {
public:
    explicit FakeService(Record& record) : _record(record) {}
    os::OsStatus Start() override {
        ++_record.starts;
        if (_record.startFails) return os::OsStatus::Failure(1053, "no");
        if (_record.state == os::ServiceState::running)
            return os::OsStatus::Failure(kAlreadyRunning, "already running");
        _record.state = _record.neverRuns ? os::ServiceState::startPending : os::ServiceState::running;
        _record.pid = 77;
        return {};
    }
    os::OsStatus QueryStatus(os::ServiceStatusInfo& status) override {
        // A stopped service reports process id 0; otherwise it reports the recorded pid.
        status = {_record.state, _record.state == os::ServiceState::stopped ? 0U : _record.pid};
        return {};
    }
    os::OsStatus Stop() override {
        ++_record.stops;
        _record.events.push_back("stop");
        _record.state = os::ServiceState::stopped;
        return {};
    }
    os::OsStatus ChangeBinaryPath(const std::string& binaryPath) override {
        _record.binaryPath = binaryPath;
        return {};
    }
    os::OsStatus Delete() override {
        // Resets the record to its defaults, which also sets exists to false, but keeps the events
        // so that a test can still check the stop and wait order after an uninstall.
        auto events = std::move(_record.events);
        _record = Record{};
        _record.deleted = true;
        _record.events = std::move(events);
        return {};
    }
    os::OsStatus SetSecurity(const std::string& sddl) override {
        _record.sddl = sddl;
        return {};
    }

private:
    Record& _record;
};

// Ignores the service name and the access requested; whether a service exists depends only on the
// Record.
class FakeManager final : public os::ServiceManager {
public:
    explicit FakeManager(Record& record) : _record(record) {}
    os::OsStatus OpenService(std::string_view, os::ServiceAccess,
                             std::unique_ptr<os::ServiceHandle>& service) override {
        if (!_record.exists) return os::OsStatus::Failure(kMissing, "missing");
        service = std::make_unique<FakeService>(_record);
        return {};
    }
    os::OsStatus CreateService(std::string_view, const os::ServiceConfig& config,
                               std::unique_ptr<os::ServiceHandle>& service) override {
        _record.exists = true;
        _record.binaryPath = config.binaryPath;
        service = std::make_unique<FakeService>(_record);
        return {};
    }

private:
    Record& _record;
};

// The old service's process. Once the service has stopped, its id names another process, so
// only a handle opened before then waits for the right one.
class FakeOldProcess final : public os::ProcessWaitHandle {
public:
    FakeOldProcess(Record& record, std::uint32_t pid, bool hangs)
        : _record(record), _pid(pid), _hangs(hangs) {}
    // A hanging process never exits: HasExited and WaitForExit both report false. Only WaitForExit
    // adds an event.
    bool HasExited() override { return !_hangs; }
    bool WaitForExit(std::chrono::milliseconds) override {
        _record.events.push_back("wait " + std::to_string(_pid));
        return !_hangs;
    }
    std::unique_ptr<os::ProcessWaitHandle> Duplicate() const override { return nullptr; }
    std::intptr_t NativeHandle() const override { return 0; }

private:
    Record& _record;
    std::uint32_t _pid;
    bool _hangs;
};

// A missing exit code stands for an installer that is still running: WaitForExit then reports
// false and ExitCode reports nothing.
class FakeElevated final : public ElevatedProcess {
public:
    explicit FakeElevated(std::optional<std::uint32_t> code) : _code(code) {}
    bool WaitForExit(std::chrono::milliseconds) override { return _code.has_value(); }
    std::optional<std::uint32_t> ExitCode() override { return _code; }

private:
    std::optional<std::uint32_t> _code;
};

// A system with real files under a temporary directory and everything else in memory.
class FakeInstallPlatform final : public TunInstallPlatform {
public:
    explicit FakeInstallPlatform(fs::path root) : root(std::move(root)) {}

    std::string ExecutablePath() override { return executable.string(); }
    // Gives the file's contents behind a prefix instead of a real digest, so identical files
    // compare equal and different builds differ. An unreadable file yields an empty string.
    std::string HashFileSha256(const std::string& path) override {
        std::ifstream file(path, std::ios::binary);
        if (!file) return {};
        std::stringstream text;
        text << file.rdbuf();
        return "digest:" + text.str();
    }
    os::OsStatus ProgramFilesDirectory(std::string& directory) override {
        // Clearing programFiles makes this lookup fail, which is how the cases named "no known
        // folder" and "installer fails" make the installer give up.
        if (!programFiles) return os::OsStatus::Failure(2, "no known folder");
        directory = programFiles->string();
        return {};
    }
    os::OsStatus OpenServiceManager(bool, std::unique_ptr<os::ServiceManager>& manager) override {
        manager = std::make_unique<FakeManager>(record);
        return {};
    }
    os::Registry& MachineRegistry() override { return machine; }
    bool TunStatusCall() override {
        ++statusCalls;
        return statusAnswers;
    }
    std::string CurrentUserSid() override { return ownSid; }
    bool IsUserAccountSid(const std::string& sid) override { return sid == kUserSid || sid == kAdminSid; }
    // Records the executable and every argument in elevations. A refusal returns failure 1223 and
    // starts nothing. Otherwise, unless the installer is set to hang, it runs the installer at
    // once and returns its exit code through a FakeElevated.
    os::OsStatus RunElevated(const std::string& executable, const std::vector<std::string>& arguments,
                             std::unique_ptr<ElevatedProcess>& process) override {
        elevations.push_back(executable);
        for (const auto& a : arguments) elevations.push_back(a);
        if (!approve) return os::OsStatus::Failure(1223, "cancelled");
        // The approved installer runs as the administrator.
        std::optional<std::uint32_t> code = installerHangs ? std::nullopt : std::optional<std::uint32_t>(0);
        if (!installerHangs) {
            const std::string user = ownSid;
            // The own SID is swapped to the administrator's only while the installer runs and is
            // restored afterwards, so the test can show that the installer stores the requesting
            // user's SID from the argument and not its own.
            ownSid = kAdminSid;
            std::vector<std::string> installerArguments(arguments.begin(), arguments.end());
            code = static_cast<std::uint32_t>(ConfigureTunService(*this, {}, true, installerArguments));
            ownSid = user;
        }
        process = std::make_unique<FakeElevated>(code);
        return {};
    }
    std::unique_ptr<os::ProcessWaitHandle> OpenProcessForWait(std::uint32_t pid) override {
        record.events.push_back("open " + std::to_string(pid));
        // After the stop the id is another process's, which runs on.
        const bool reused = record.state == os::ServiceState::stopped;
        return std::make_unique<FakeOldProcess>(record, pid, oldProcessHangs || reused);
    }
    // Counted so that a test can tell how many times the start was polled.
    void Pause(std::chrono::milliseconds) override { ++pauses; }

    fs::path root;
    // Members are initialised in declaration order, so root, declared just above, is already set
    // when this path and programFiles are built from it.
    fs::path executable = root / "app" / "Orvanel";
    std::optional<fs::path> programFiles = root / "pf";
    Record record;
    testing::FakeRegistry machine;
    std::string ownSid = kUserSid;
    bool statusAnswers = true;
    bool approve = true;
    bool installerHangs = false;
    bool oldProcessHangs = false;
    int statusCalls = 0;
    int pauses = 0;
    std::vector<std::string> elevations;
};

class TunInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name joins the process id with the test's name, so separate test runs and
        // separate tests never share a directory. The directory is cleared first in case an
        // earlier run left it behind.
        root = fs::temp_directory_path() / ("orvanel-install-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "app" / "runtime");
        // The application copy is "build 2"; a service copy with the same contents counts as
        // identical.
        Write(root / "app" / "Orvanel", "build 2");
        Write(root / "app" / "runtime" / "xray", "core");
        platform = std::make_unique<FakeInstallPlatform>(root);
    }
    void TearDown() override { fs::remove_all(root); }

    static void Write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const fs::path& path) { return testing::ReadText(path.string()); }

    // Dereferences programFiles, so it must not be called after a case has reset it.
    fs::path ServiceDirectory() const { return *platform->programFiles / "Orvanel" / "Service"; }
    // Sets up an installed, running service with pid 55 and binary path "old", whose file has the
    // given contents.
    void InstallRunningCopy(const std::string& content) {
        fs::create_directories(ServiceDirectory());
        Write(ServiceDirectory() / "Orvanel", content);
        platform->record.exists = true;
        platform->record.state = os::ServiceState::running;
        platform->record.pid = 55;
        platform->record.binaryPath = "old";
    }
    std::string AllowedSid() { return ReadAllowedTunSid(platform->machine); }
    std::string InstalledBinaryPath() const {
        // The service's command line: the quoted installed executable followed by the service
        // flag.
        return "\"" + (ServiceDirectory() / "Orvanel").string() + "\" --orvanel-tun-service";
    }

    fs::path root;
    std::unique_ptr<FakeInstallPlatform> platform;
    std::string message;
};

TEST_F(TunInstallTest, IdenticalAndRunningNeedsNoElevation) {
    InstallRunningCopy("build 2");
    EXPECT_TRUE(EnsureTunService(*platform, {}, message)) << message;
    // Start is still called once; the service answers that it is already running, and that counts
    // as success.
    EXPECT_EQ(platform->record.starts, 1);  // answered "already running"
    EXPECT_EQ(platform->statusCalls, 1);
    EXPECT_TRUE(platform->elevations.empty());
}

TEST_F(TunInstallTest, ASilentServiceIsReinstalledWithTheRequestingUser) {
    InstallRunningCopy("build 2");
    // The service is running but does not answer the status call, so it is reinstalled even though
    // the contents match.
    platform->statusAnswers = false;
    EXPECT_TRUE(EnsureTunService(*platform, {}, message)) << message;
    // The elevated command carries the install flag and the requesting user's SID, taken from
    // CurrentUserSid before the elevation.
    EXPECT_EQ(platform->elevations,
              (std::vector<std::string>{platform->ExecutablePath(), "--orvanel-install-tun-service",
                                        std::string("--orvanel-tun-user=") + kUserSid}));
    EXPECT_EQ(AllowedSid(), kUserSid);  // not the approving administrator
}

TEST_F(TunInstallTest, ANewBuildReplacesTheOldServiceAndStartsItWithoutAStatusCall) {
    InstallRunningCopy("build 1");
    Write(ServiceDirectory() / "stale.txt", "old file");
    EXPECT_TRUE(EnsureTunService(*platform, {}, message)) << message;
    // The contents differ, so the service is replaced at once without asking it for its status.
    EXPECT_EQ(platform->statusCalls, 0);
    // The old process is opened while the id is still its own, before the stop.
    EXPECT_EQ(platform->record.events, (std::vector<std::string>{"open 55", "stop", "wait 55"}));
    EXPECT_EQ(platform->record.binaryPath, InstalledBinaryPath());
    EXPECT_EQ(platform->record.sddl, ServiceDacl(kUserSid));
    EXPECT_EQ(platform->record.state, os::ServiceState::running);
    EXPECT_EQ(Read(ServiceDirectory() / "Orvanel"), "build 2");
    EXPECT_EQ(Read(ServiceDirectory() / "runtime" / "xray"), "core");
    // The service directory is replaced wholesale: files the new build lacks are removed and the
    // runtime directory is copied in.
    EXPECT_FALSE(fs::exists(ServiceDirectory() / "stale.txt"));
}

// Each case builds a fresh platform on the same root, then checks that ensuring fails with that
// case's message.
TEST_F(TunInstallTest, EnsureFailures) {
    struct Case {
        const char* name;
        std::function<void(FakeInstallPlatform&)> arrange;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"declined", [](auto& p) { p.approve = false; }, kApprovalRequired},
        {"installer fails", [](auto& p) { p.programFiles.reset(); }, kInstallationFailed},
        {"installer still running", [](auto& p) { p.installerHangs = true; }, kInstallationFailed},
        {"old process never ends",
         [](auto& p) {
             // The old process never exits, so the wait after the stop fails and the installer
             // reports failure.
             p.oldProcessHangs = true;
             p.record.exists = true;
             p.record.pid = 9;
             p.record.state = os::ServiceState::running;
         },
         kInstallationFailed},
        {"start refused", [](auto& p) { p.record.startFails = true; }, kServiceNotStarted},
        {"never running", [](auto& p) { p.record.neverRuns = true; }, kServiceDidNotStart},
    };
    for (const auto& c : cases) {
        platform = std::make_unique<FakeInstallPlatform>(root);
        c.arrange(*platform);
        message.clear();
        EXPECT_FALSE(EnsureTunService(*platform, {}, message)) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
    }
    // The platform is replaced for each case, so this counts the pauses of the last case alone:
    // the start polls made while the service stays startPending.
    EXPECT_EQ(platform->pauses, 50);  // the start polls of the last case, never running
}

// Each case starts from a running service with pid 5 and binary path "old". The installer must
// return 1 without stopping the service, changing its path or storing a SID.
TEST_F(TunInstallTest, InstallerRefusalsLeaveTheServiceAlone) {
    struct Case {
        const char* name;
        std::function<void(FakeInstallPlatform&)> arrange;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"no known folder", [](auto& p) { p.programFiles.reset(); }, {}},
        {"source inside the target",
         [this](auto& p) {
             fs::create_directories(root / "pf" / "Orvanel" / "Service" / "bin");
             Write(root / "pf" / "Orvanel" / "Service" / "bin" / "Orvanel", "build 2");
             // Because of the "." segment, the executable lies inside the service directory only
             // once the path is normalised, so a plain prefix comparison would miss it.
             p.executable = root / "pf" / "Orvanel" / "Service" / "." / "bin" / "Orvanel";
         },
         {}},
        {"bad SID argument",
         [](auto&) {},
         {"--orvanel-install-tun-service", "--orvanel-tun-user=S-1-5-32-544"}},
        {"empty SID argument", [](auto&) {}, {"--orvanel-install-tun-service", "--orvanel-tun-user="}},
        {"no SID of our own", [](auto& p) { p.ownSid.clear(); }, {}},
    };
    for (const auto& c : cases) {
        platform = std::make_unique<FakeInstallPlatform>(root);
        platform->record = {
            .exists = true, .state = os::ServiceState::running, .pid = 5, .binaryPath = "old"};
        c.arrange(*platform);
        EXPECT_EQ(ConfigureTunService(*platform, {}, true, c.arguments), 1) << c.name;
        EXPECT_EQ(platform->record.stops, 0) << c.name;
        EXPECT_EQ(platform->record.binaryPath, "old") << c.name;
        EXPECT_EQ(AllowedSid(), "") << c.name;
    }
}

TEST_F(TunInstallTest, TheCopyLeavesOutTheServiceDirectory) {
    // Program files inside the application's directory: the copy must not recurse into itself.
    platform->programFiles = root / "app" / "pf";
    EXPECT_EQ(ConfigureTunService(*platform, {}, true, {}), 0);
    EXPECT_EQ(Read(ServiceDirectory() / "Orvanel"), "build 2");
    EXPECT_FALSE(fs::exists(ServiceDirectory() / "pf" / "Orvanel" / "Service"));
    EXPECT_EQ(platform->record.binaryPath, InstalledBinaryPath());
    EXPECT_EQ(platform->record.sddl, ServiceDacl(kUserSid));
    // Installing only configures the service; starting it is left to the ensure flow.
    EXPECT_EQ(platform->record.starts, 0);  // the installer never starts it
}

TEST_F(TunInstallTest, UninstallRemovesEverythingAlsoWithoutAService) {
    ASSERT_EQ(ConfigureTunService(*platform, {}, true, {}), 0);
    // Marks the installed service as running with pid 56 so that uninstalling has to stop it and
    // wait for it.
    platform->record.state = os::ServiceState::running;
    platform->record.pid = 56;
    EXPECT_EQ(ConfigureTunService(*platform, {}, false, {}), 0);
    EXPECT_TRUE(platform->record.deleted);
    EXPECT_EQ(platform->record.events, (std::vector<std::string>{"open 56", "stop", "wait 56"}));
    EXPECT_FALSE(fs::exists(ServiceDirectory()));
    EXPECT_TRUE(platform->machine.keys.empty());

    // Delete has cleared exists, so there is no service now; the leftover directory and registry
    // key must still be removed, and the uninstall must still return 0.
    fs::create_directories(ServiceDirectory());
    std::unique_ptr<os::RegistryKey> key;
    platform->machine.CreateKey(kOrvanelMachineKey, key);
    EXPECT_EQ(ConfigureTunService(*platform, {}, false, {}), 0);
    EXPECT_FALSE(fs::exists(ServiceDirectory()));
    EXPECT_TRUE(platform->machine.keys.empty());
}

TEST(ReadAllowedTunSidTest, TheStoredText) {
    // Builds UTF-16LE bytes from ASCII text by pairing each character with a zero byte, with an
    // optional two-byte terminator.
    auto utf16 = [](const std::string& text, bool terminated) {
        std::vector<std::uint8_t> bytes;
        for (char c : text) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), 0});
        if (terminated) bytes.insert(bytes.end(), {0, 0});
        return bytes;
    };
    struct Case {
        const char* name;
        std::optional<os::RegistryValue> value;
        std::string expected;
    };
    // 255 characters is the longest SID accepted; 256 characters is rejected whether or not it is
    // terminated, and so is any value type other than kRegSz.
    const std::string longest(255, '1');
    const std::vector<Case> cases = {
        {"absent", std::nullopt, ""},
        {"a SID", os::RegistryValue{os::kRegSz, utf16(kUserSid, true)}, kUserSid},
        {"255 characters", os::RegistryValue{os::kRegSz, utf16(longest, true)}, longest},
        {"256 characters", os::RegistryValue{os::kRegSz, utf16(longest + "1", true)}, ""},
        {"256 characters unterminated", os::RegistryValue{os::kRegSz, utf16(longest + "1", false)}, ""},
        {"another type", os::RegistryValue{os::kRegExpandSz, utf16(kUserSid, true)}, ""},
    };
    for (const auto& c : cases) {
        testing::FakeRegistry machine;
        std::unique_ptr<os::RegistryKey> key;
        machine.CreateKey(kOrvanelMachineKey, key);
        if (c.value) key->SetValue(kAllowedTunSidValue, c.value->type, c.value->data);
        EXPECT_EQ(ReadAllowedTunSid(machine), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace orvanel::tun
