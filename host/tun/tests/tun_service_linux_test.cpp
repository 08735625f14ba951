// The service role through the stand-in service manager, under a temporary machine root: the
// role host (a stand-in for the Orvanel executable) is laid out with the stand-in core and the
// placeholder Wintun library of this build, which are the files its pins name.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "host/os/machine_paths.h"
#include "host/os/registry.h"
#include "host/os/service_manager.h"
#include "host/os/tun_service_os.h"
#include "host/os/tun_sid.h"
#include "host/tun/tun_client.h"
#include "host/tun/tun_messages.h"
#include "host/tun/tun_service_main.h"

namespace orvanel::tun {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds the security descriptor the installer puts on the service record, with a final entry for
// the given SID, which is the allowed user.
std::string ServiceDaclFor(const std::string& sid) {
    return "D:P(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;LCRPRC;;;" + sid + ")";
}

// Runs a shell command and collects its standard output. The exit code is reported as -1 when
// popen fails or the command did not exit normally.
std::string RunShell(const std::string& command, int* exitCode = nullptr) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    char chunk[512];
    while (pipe != nullptr && std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    if (exitCode != nullptr) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// An adapter counts as raised only if its friendly name is exactly "Orvanel", it is up, and it has
// a unicast address.
bool AdapterUp() {
    std::vector<os::AdapterInfo> adapters;
    os::ListNetworkAdapters(adapters);
    for (const auto& a : adapters) {
        if (a.friendlyName == "Orvanel" && a.up && a.hasUnicastAddress) return true;
    }
    return false;
}

template <typename Predicate>
bool WaitFor(Predicate predicate, std::chrono::milliseconds limit = 30s) {
    for (auto waited = 0ms; waited < limit; waited += 20ms) {
        if (predicate()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return predicate();
}

class TunServiceRoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Short: the sockets' paths must fit 108 bytes.
        static int counter = 0;
        // A pid and a per-process counter keep each test's root separate. ORVANEL_SYSTEM_ROOT
        // points the machine paths at this root for the test's duration.
        _root = fs::temp_directory_path() /
                ("otsv-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(_root);
        fs::create_directories(_root / "app" / "runtime");
        ::setenv("ORVANEL_SYSTEM_ROOT", _root.c_str(), 1);
        image = (_root / "app" / "Orvanel").string();
        // The product's executable where no test client is needed, else the role host.
        const bool productImage =
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).find("Product") !=
            std::string::npos;
        fs::copy_file(productImage ? ORVANEL_EXECUTABLE : ORVANEL_TUN_ROLE_HOST, image);
        fs::copy_file(ORVANEL_STANDIN_CORE, _root / "app" / "runtime" / "xray");
        fs::copy_file(fs::path(ORVANEL_STANDIN_CORE).parent_path() / "wintun.dll",
                      _root / "app" / "runtime" / "wintun.dll");
    }
    void TearDown() override {
        // The service is stopped before the root is removed, and the test then waits for its
        // process to vanish from /proc, so its socket is gone first.
        if (service) {
            os::ServiceStatusInfo status;
            service->QueryStatus(status);
            const auto pid = status.processId;
            service->Stop();
            WaitFor([&] {
                return service->QueryStatus(status).ok() && status.state == os::ServiceState::stopped;
            });
            // Its last report comes before the process has closed its control socket in the
            // folder removed below.
            if (pid != 0) WaitFor([&] { return !fs::exists("/proc/" + std::to_string(pid)); });
        }
        ::unsetenv("ORVANEL_SYSTEM_ROOT");
        fs::remove_all(_root);
    }

    // What the installer leaves: the record with its permissions and the allowed user.
    void Install() {
        // The allowed user's SID comes from the test's own effective uid, so this test process
        // counts as that account.
        const std::string sid = os::TunSidOfUid(::geteuid());
        std::unique_ptr<os::ServiceManager> manager;
        ASSERT_TRUE(os::OpenServiceManager(true, manager).ok());
        // The service's command line quotes the image path and adds the flag that selects the
        // service role.
        ASSERT_TRUE(manager
                        ->CreateService(kTunServiceName,
                                        {"Orvanel TUN Service", "\"" + image + "\" --orvanel-tun-service"},
                                        service)
                        .ok());
        ASSERT_TRUE(service->SetSecurity(ServiceDaclFor(sid)).ok());
        std::unique_ptr<os::RegistryKey> key;
        ASSERT_TRUE(os::OpenLocalMachineRegistry()->CreateKey(kOrvanelMachineKey, key).ok());
        const auto value = os::RegistryString(sid);
        // Records the same SID as the allowed user in the machine registry key, where the service
        // reads it.
        ASSERT_TRUE(key->SetValue(kAllowedTunSidValue, value.type, value.data).ok());
    }

    void StartAndWait() {
        ASSERT_TRUE(service->Start().ok());
        os::ServiceStatusInfo status;
        ASSERT_TRUE(WaitFor(
            [&] { return service->QueryStatus(status).ok() && status.state == os::ServiceState::running; }));
    }

    std::string image;
    std::unique_ptr<os::ServiceHandle> service;

private:
    fs::path _root;
};

// The role host's client runs the same binary as the service, so it passes client verification and
// gets an idle status back.
TEST_F(TunServiceRoleTest, RoleHostServesItsOwnBinary) {
    Install();
    StartAndWait();
    EXPECT_NE(RunShell("'" + image + "' --test-client 1 2>&1").find("RESULT ok=1 running=0 message=\n"),
              std::string::npos);
}

TEST_F(TunServiceRoleTest, ProductServiceAnswersAnotherBinaryThenStops) {
    Install();
    StartAndWait();
    // Starting a service that already runs is reported as an already-running status and not as a
    // failure.
    EXPECT_TRUE(os::IsServiceAlreadyRunning(service->Start()));

    // The test process is not the service's executable.
    const auto result = SystemTunServiceClient().CallTunService(1, {}, CurrentProcessId());
    // The test binary's image differs from the service's, so even a status request gets
    // kUnauthorized.
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, kUnauthorized);

    os::ServiceStatusInfo status;
    ASSERT_TRUE(service->QueryStatus(status).ok());
    const auto pid = status.processId;
    ASSERT_TRUE(service->Stop().ok());
    EXPECT_TRUE(WaitFor(
        [&] { return service->QueryStatus(status).ok() && status.state == os::ServiceState::stopped; }));
    EXPECT_TRUE(WaitFor([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
    // Once the service has stopped, its socket file is no longer in the run directory.
    EXPECT_FALSE(fs::exists(os::TunRunDirectory() + "/Orvanel.Tun.v2.sock"));
    service.reset();

    // Started by hand rather than by the manager, the role fails at once.
    int exitCode = -1;
    // Without ORVANEL_SCM_CONTROL in the environment, the service role exits with code 1.
    RunShell("env -u ORVANEL_SCM_CONTROL '" + image + "' --orvanel-tun-service", &exitCode);
    EXPECT_EQ(exitCode, 1);
}

TEST_F(TunServiceRoleTest, ProductInstallsAndUninstallsUnderTheMachineFolder) {
    const std::string sid = os::TunSidOfUid(::geteuid());
    int exitCode = -1;
    // This SID names no account, so the installer exits with code 1.
    RunShell("'" + image + "' --orvanel-install-tun-service --orvanel-tun-user=S-1-22-1-4000000000",
             &exitCode);
    EXPECT_EQ(exitCode, 1);  // no such account
    RunShell("'" + image + "' --orvanel-install-tun-service --orvanel-tun-user=" + sid, &exitCode);
    ASSERT_EQ(exitCode, 0);

    std::string programFiles;
    os::ProgramFilesDirectory(programFiles);
    // Installing copies the executable and its runtime under the Program Files folder that the
    // machine root resolves to.
    const fs::path installed = fs::path(programFiles) / "Orvanel" / "Service";
    EXPECT_TRUE(fs::exists(installed / "Orvanel"));
    EXPECT_TRUE(fs::exists(installed / "runtime" / "xray"));
    std::unique_ptr<os::ServiceManager> manager;
    ASSERT_TRUE(os::OpenServiceManager(true, manager).ok());
    ASSERT_TRUE(manager->OpenService(kTunServiceName, os::ServiceAccess::all, service).ok());
    os::ServiceStatusInfo status;
    EXPECT_TRUE(service->QueryStatus(status).ok());
    EXPECT_EQ(status.state, os::ServiceState::stopped);  // the installer never starts it
    EXPECT_EQ(ReadAllowedTunSid(*os::OpenLocalMachineRegistry()), sid);

    service.reset();
    RunShell("'" + image + "' --orvanel-uninstall-tun-service", &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_TRUE(os::IsServiceMissing(manager->OpenService(kTunServiceName, os::ServiceAccess::all, service)));
    // Uninstalling removes the folder and the service record and clears the allowed SID, which
    // then reads as empty.
    EXPECT_EQ(ReadAllowedTunSid(*os::OpenLocalMachineRegistry()), "");
}

// Registered to run as root in a network namespace of its own (unshare --net).
TEST_F(TunServiceRoleTest, RootStartRaisesTheAdapterUntilTheClientEnds) {
    // Raising a real adapter needs root and the TUN device, so the test is skipped without them.
    if (::geteuid() != 0 || !fs::exists("/dev/net/tun")) GTEST_SKIP() << "needs root and /dev/net/tun";
    ::setenv("ORVANEL_STANDIN_MODE", "tun-up", 1);
    Install();
    StartAndWait();
    ::unsetenv("ORVANEL_STANDIN_MODE");

    // Another account cannot even open the pipe.
    const std::string other =
        RunShell("setpriv --reuid=65534 --regid=65534 --clear-groups '" + image + "' --test-client 1 2>&1");
    EXPECT_NE(other.find("RESULT ok=0 running=0 message=Could not connect to the Orvanel TUN service."),
              std::string::npos)
        << other;

    // A client that holds on until its input ends.
    const std::string command =
        "'" + image + "' --test-client 2 '" ORVANEL_TUN_GOLDEN_DIR "/tun_rule.json' --hold";
    int toClient[2];
    int fromClient[2];
    ASSERT_EQ(::pipe(toClient), 0);
    ASSERT_EQ(::pipe(fromClient), 0);
    const pid_t client = ::fork();
    // In the child, the client's stdin is the read end of toClient and its stdout is the write end
    // of fromClient. The "exec" makes the client replace the shell, so waitpid waits for the
    // client itself.
    if (client == 0) {
        ::dup2(toClient[0], 0);
        ::dup2(fromClient[1], 1);
        ::close(toClient[1]);
        ::close(fromClient[0]);
        ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toClient[0]);
    ::close(fromClient[1]);
    std::string output;
    char chunk[256];
    ssize_t count = 0;
    // Reads only until the first newline, because the held client keeps its stdout open until its
    // stdin ends.
    while (output.find('\n') == std::string::npos && (count = ::read(fromClient[0], chunk, sizeof chunk)) > 0)
        output.append(chunk, static_cast<std::size_t>(count));
    EXPECT_EQ(output, "RESULT ok=1 running=1 message=\n");
    EXPECT_TRUE(AdapterUp());

    ::close(toClient[1]);
    ::waitpid(client, nullptr, 0);
    ::close(fromClient[0]);
    // After the client has exited, the service is expected to stop the core and the adapter to go
    // down.
    EXPECT_TRUE(WaitFor([] { return !AdapterUp(); }));
}

}  // namespace
}  // namespace orvanel::tun
