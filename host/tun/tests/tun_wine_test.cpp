// The Win32 TUN service under Wine: a layout directory of its own holding only Orvanel.exe
// and the runtime files this build pins is installed through "runas", started, asked for its
// status over the pipe, stopped and uninstalled. Wine runs everything as one user and enforces no DACLs, so
// permission and squatting rows live in the Linux suites.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <thread>

#include "host/os/file_hash.h"
#include "host/os/machine_paths.h"
#include "host/os/registry.h"
#include "host/os/service_manager.h"
#include "host/os/tun_service_os.h"
#include "host/tun/orvanel_tun_pins.h"
#include "host/tun/tun_client.h"
#include "host/tun/tun_install.h"
#include "host/tun/tun_messages.h"
#include "host/tun/tun_service.h"
#include "host/tun/tun_service_main.h"

namespace orvanel::tun {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Utf8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

template <typename Predicate>
bool WaitFor(Predicate predicate, std::chrono::milliseconds limit = 20s,
             std::chrono::milliseconds step = 50ms) {
    for (auto waited = 0ms; waited < limit; waited += step) {
        if (predicate()) return true;
        std::this_thread::sleep_for(step);
    }
    return predicate();
}

bool ServiceGone() {
    std::unique_ptr<os::ServiceManager> manager;
    std::unique_ptr<os::ServiceHandle> service;
    return os::OpenServiceManager(false, manager).ok() &&
           os::IsServiceMissing(
               manager->OpenService(kTunServiceName, os::ServiceAccess::queryStatus, service));
}

std::string ServiceDirectory() {
    std::string programFiles;
    os::ProgramFilesDirectory(programFiles);
    return Utf8(fs::u8path(programFiles) / "Orvanel" / "Service");
}

// The uninstaller stops the service, waits for its process and deletes it; the service is
// gone once no handle to it is open any more.
void RemoveService() {
    EXPECT_EQ(UninstallTunService(), 0);
    EXPECT_TRUE(WaitFor(ServiceGone));
}

class TunWineTest : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveService();
        // Never the build directory: it holds the Wine prefix, whose program files are the target.
        _layout = fs::temp_directory_path() / "orvanel-tun-wine-layout";
        fs::remove_all(_layout);
        fs::create_directories(_layout / "runtime");
        fs::copy_file(ORVANEL_EXECUTABLE, _layout / "Orvanel.exe");
        fs::copy_file(ORVANEL_TEST_CORE, _layout / "runtime" / "xray.exe");
        fs::copy_file(ORVANEL_TEST_WINTUN, _layout / "runtime" / "wintun.dll");
    }
    void TearDown() override {
        RemoveService();
        fs::remove_all(_layout);
    }
    std::string Executable() const { return Utf8(_layout / "Orvanel.exe"); }

private:
    fs::path _layout;
};

TEST_F(TunWineTest, InstallStartAskStopUninstall) {
    std::string message;
    const auto platform = SystemTunInstallPlatform(Executable());
    ASSERT_TRUE(EnsureTunService(*platform, {}, message)) << message;
    EXPECT_TRUE(fs::exists(fs::u8path(ServiceDirectory()) / "Orvanel.exe"));
    EXPECT_TRUE(fs::exists(fs::u8path(ServiceDirectory()) / "runtime" / "wintun.dll"));
    EXPECT_EQ(ReadAllowedTunSid(*os::OpenLocalMachineRegistry()), os::GetCurrentUserSid());

    // The client found the service's own process at the other end; the service found another
    // binary at its end.
    const auto result = SystemTunServiceClient().CallTunService(1, {}, CurrentProcessId());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, kUnauthorized);

    RemoveService();
    EXPECT_FALSE(fs::exists(ServiceDirectory()));
    EXPECT_EQ(ReadAllowedTunSid(*os::OpenLocalMachineRegistry()), "");
}

// A build whose pins are empty refuses every TUN start; this one pins the runtime it installs.
TEST(TunWinePinsTest, TheBuildPinsTheRuntimeItsTestsInstall) {
    EXPECT_EQ(os::HashFileSha256(fs::u8path(ORVANEL_TEST_CORE)), kPinnedCoreSha256);
    EXPECT_EQ(os::HashFileSha256(fs::u8path(ORVANEL_TEST_WINTUN)), kPinnedWintunSha256);
}

TEST(TunWineAdaptersTest, ListedAndNoTunAdapter) {
    std::vector<os::AdapterInfo> adapters;
    ASSERT_TRUE(os::ListNetworkAdapters(adapters).ok());
    EXPECT_FALSE(adapters.empty());
    for (const auto& adapter : adapters) {
        EXPECT_FALSE(
            IsTunAdapter({adapter.friendlyName, adapter.description, adapter.up, adapter.hasUnicastAddress}))
            << adapter.friendlyName;
    }
}

}  // namespace
}  // namespace orvanel::tun
