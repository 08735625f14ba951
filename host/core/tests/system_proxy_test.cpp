/*
 * Drives SystemProxyCapture against FakeHostSystem, whose registry, busy ports, launches and
 * random draws the tests set and read. A start must move the busy HTTP inbound port, launch the
 * core with the patched document as its input, start a detached watchdog and point the user's
 * Internet Settings at the core. A stop must put every value back and delete the snapshot. A table
 * breaks one start step at a time and checks that nothing is left running or connected. Two more
 * tests cover a stop whose restore fails and a shutdown during the readiness wait.
 */
#include "host/core/system_proxy.h"

#include <gtest/gtest.h>

#include "core/config_generator/xray_contract.h"
#include "host/core/tests/fake_host_system.h"

namespace orvanel::host {
namespace {

using testing::FakeHostSystem;

// The shape of the generator's system-proxy document, as far as the host cares.
const std::string kDocument =
    "{\"inbounds\":[{\"tag\":\"system-http-in\",\"listen\":\"127.0.0.1\",\"port\":27890,\"protocol\":"
    "\"http\"},"
    "{\"tag\":\"system-socks-in\",\"listen\":\"127.0.0.1\",\"port\":27891,\"protocol\":\"socks\"}]}";

// Members are built in declaration order, so the timings, fake system and flags exist before the
// snapshot and capture that are given them. The 20 ms readiness deadline keeps the rows whose
// ports never answer short.
struct Capture {
    Capture() { timings.readinessDeadline = std::chrono::milliseconds(20); }
    HostTimings timings;
    FakeHostSystem system;
    ConnectionFlags flags;
    ProxySnapshot snapshot{system, timings.snapshotLockWait};
    SystemProxyCapture capture{system, HostPaths("/opt/orvanel"), timings, snapshot, flags};

    // A disabled proxy that still has a server and a PAC address, so a restore that wrote back
    // only the enable flag would not match `before`.
    void SetUserProxy() {
        system.memoryRegistry.Put(kInternetSettingsKey, "ProxyEnable", os::RegistryDword(0));
        system.memoryRegistry.Put(kInternetSettingsKey, "ProxyServer", os::RegistryString("corp:3128"));
        system.memoryRegistry.Put(kInternetSettingsKey, "AutoConfigURL",
                                  os::RegistryString("http://wpad/x.pac"));
    }
    // Keyed by lower-case value name, as the lookups below show.
    testing::MemoryRegistry::Values Settings() {
        return system.memoryRegistry.ValuesOf(kInternetSettingsKey);
    }
    // True only when a core was launched and the fake has not marked it as exited; WatchdogRunning
    // makes the same test for the detached launch.
    bool CoreRunning() { return !system.coreLaunches.empty() && !*system.coreExited; }
    bool WatchdogRunning() { return !system.detachedLaunches.empty() && !*system.watchdogEnded; }
};

TEST(SystemProxyCaptureTest, StartPointsTheUserProxyAtTheCoreAndStopPutsItBack) {
    Capture c;
    c.SetUserProxy();
    const auto before = c.Settings();
    // 27890, the HTTP inbound's port, is taken and must be replaced; 27891 for SOCKS stays free
    // and is kept.
    c.system.busyPorts = {27890};
    // The first output whose candidate is 30000 + 1234 (its low word is at least 7296).
    c.system.randomScript = {
        static_cast<std::uint32_t>(((std::uint64_t{1234} << 32) + 7296 + 19999) / 20000)};
    // Inside a job the watchdog has to be launched so that it breaks away from the job, which the
    // watchdog checks below expect.
    c.system.inJob = true;

    const auto started = c.capture.StartSystemProxy(kDocument);
    ASSERT_TRUE(started.ok) << started.message;
    EXPECT_TRUE(c.flags.connected);
    EXPECT_EQ(c.capture.httpPort(), 31234);
    EXPECT_EQ(c.capture.socksPort(), 27891);

    ASSERT_EQ(c.system.coreLaunches.size(), 1u);
    const auto& core = c.system.coreLaunches[0];
    EXPECT_EQ(core.executable, HostPaths("/opt/orvanel").coreExecutable());
    // The core reads its configuration from standard input, which is why the document is the
    // launch's input rather than a file.
    EXPECT_EQ(core.arguments, (std::vector<std::string>{"run", "-config=stdin:", "-format=json"}));
    EXPECT_EQ(core.workingDirectory, HostPaths("/opt/orvanel").runtimeDirectory());
    // Only the first "27890" is replaced: the HTTP inbound gets the drawn port and the SOCKS
    // inbound is unchanged.
    auto expected = kDocument;
    expected.replace(expected.find("27890"), 5, "31234");
    EXPECT_EQ(core.input, expected);

    ASSERT_EQ(c.system.detachedLaunches.size(), 1u);
    const auto& watchdog = c.system.detachedLaunches[0];
    EXPECT_EQ(watchdog.executable, HostPaths("/opt/orvanel").watchdogExecutable());
    EXPECT_EQ(watchdog.arguments, (std::vector<std::string>{"--orvanel-proxy-watchdog=4242"}));
    EXPECT_TRUE(watchdog.breakAwayFromJob);

    const auto settings = c.Settings();
    // Start enables the proxy, sends HTTP and HTTPS to the HTTP inbound and SOCKS to the SOCKS
    // inbound, and blanks AutoConfigURL as a string value of two zero bytes instead of deleting
    // it. It also turns AutoDetect off, writes no ProxyOverride and sends one settings-change
    // notification.
    EXPECT_EQ(settings.at("proxyenable"), os::RegistryDword(1));
    EXPECT_EQ(settings.at("proxyserver"),
              os::RegistryString("http=127.0.0.1:31234;https=127.0.0.1:31234;socks=127.0.0.1:27891"));
    EXPECT_EQ(settings.at("autoconfigurl"), os::RegistryValue({os::kRegSz, {0, 0}}));
    EXPECT_EQ(settings.at("autodetect"), os::RegistryDword(0));
    EXPECT_EQ(settings.count("proxyoverride"), 0u);
    EXPECT_EQ(c.system.notifications, 1);

    const auto stopped = c.capture.StopSystemProxy();
    EXPECT_TRUE(stopped.ok);
    EXPECT_FALSE(c.flags.connected);
    // Stop restores exactly the values captured before the start and removes the snapshot key, so
    // nothing is left for a later start or the watchdog to put back.
    EXPECT_EQ(c.Settings(), before);
    EXPECT_FALSE(c.CoreRunning());
    EXPECT_FALSE(c.WatchdogRunning());
    EXPECT_FALSE(c.system.memoryRegistry.HasKey(kProxySnapshotKey));
}

// Each row breaks one step of the start, numbered in its `what`. coreStarted says whether a launch
// must have happened, and snapshotRemains says whether a restore is still owed afterwards.
TEST(SystemProxyCaptureTest, EachFailingStepUndoesWhatItBegan) {
    struct Row {
        const char* what;
        std::function<void(Capture&)> fault;
        std::string code;
        std::string message;
        bool coreStarted;
        bool snapshotRemains;
    };
    const auto notFound = os::OsStatus::Failure(2, "the file is not there");
    const Row rows[] = {
        {"1: an earlier snapshot cannot be restored",
         [](Capture& c) {
             // A snapshot from an earlier run exists and Internet Settings cannot be opened for
             // writing. The start therefore fails while putting that snapshot back, before any
             // core is launched, and the snapshot stays.
             ASSERT_TRUE(c.snapshot.SaveProxySnapshot().ok);
             c.system.memoryRegistry.FailOpenOf(kInternetSettingsKey, os::RegistryAccess::setValues);
         },
         "system_proxy_failure", kProxySettingsOpenFailed, false, true},
        {"2: no free port",
         // Every draw of the (empty) script is 49999.
         [](Capture& c) {
             // With the script empty every draw gives 49999, which is busy, so no replacement for
             // 27890 is found.
             c.system.busyPorts = {27890, 49999};
         },
         "proxy_port_in_use", kNoSafePorts, false, false},
        {"3: no placeholder", [](Capture&) {}, "proxy_port_in_use", kNoSafePorts, false, false},
        {"4: runtime missing", [&](Capture& c) { c.system.examineStatus = notFound; }, "core_start_failed",
         kRuntimeMissing, false, false},
        {"4: runtime not a file", [](Capture& c) { c.system.coreIsRegularFile = false; }, "core_start_failed",
         kRuntimeMissing, false, false},
        {"4: the process cannot be created",
         [](Capture& c) {
             // A failure at the start stage passes the system's text through as the message. A
             // failure while the document is handed over reports a fixed message instead.
             c.system.spawnFailure = [] {
                 throw os::ProcessStartError(os::ProcessStartStage::start,
                                             os::OsStatus::Failure(5, "Access is denied."), "cannot start");
             };
         },
         "core_start_failed", "Access is denied.", false, false},
        {"4: the document is not taken",
         [](Capture& c) {
             c.system.spawnFailure = [] {
                 throw os::ProcessStartError(os::ProcessStartStage::input, {},
                                             "the process closed its input");
             };
         },
         "core_start_failed", kConfigurationNotTransferred, false, false},
        {"5: the ports never answer",
         [](Capture& c) { c.system.listening = [](std::uint16_t) { return false; }; }, "core_start_failed",
         kProxyNotReady, true, false},
        {"5: the SOCKS port never answers",
         [](Capture& c) { c.system.listening = [](std::uint16_t port) { return port == 27890; }; },
         "core_start_failed", kProxyNotReady, true, false},
        {"5: both ports answer but the core has ended",
         [](Capture& c) {
             // Both ports answer, but the fake core is marked ended during the probe, so readiness
             // still fails and the core counts as launched.
             c.system.listening = [&c](std::uint16_t) {
                 *c.system.coreExited = true;
                 return true;
             };
         },
         "core_start_failed", kProxyNotReady, true, false},
        {"6: the snapshot cannot be saved",
         [](Capture& c) { c.system.memoryRegistry.FailWritesOf("Active"); }, "system_proxy_failure",
         kSnapshotSaveIncomplete, true, false},
        {"7: the job query fails",
         [](Capture& c) { c.system.inJobStatus = os::OsStatus::Failure(5, "Access is denied."); },
         "system_proxy_failure", std::string(kWatchdogBoundaryPrefix) + "Access is denied.", true, false},
        {"7: the watchdog cannot start", [&](Capture& c) { c.system.detachedStatus = notFound; },
         "system_proxy_failure", std::string(kWatchdogStartPrefix) + "the file is not there", true, false},
        {"8: the settings cannot be opened (the clean-up restore fails too)",
         [](Capture& c) {
             // Opening fails after the snapshot was saved, and the restore that undoes the start
             // needs the same key, so the snapshot is left behind.
             c.system.memoryRegistry.FailOpenOf(kInternetSettingsKey, os::RegistryAccess::setValues);
         },
         "system_proxy_failure", kProxySettingsOpenFailed, true, true},
        // The snapshot's copy of the value is written first; the proxy's own write fails.
        {"8: a write fails", [](Capture& c) { c.system.memoryRegistry.FailWritesOf("AutoConfigURL", 1, 1); },
         "system_proxy_failure", kProxyConfigureFailed, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Capture c;
        c.SetUserProxy();
        const auto before = c.Settings();
        row.fault(c);
        // rfind at position 0 tests for the prefix "3:"; only that row gets the document without
        // inbounds.
        const bool patchable = std::string(row.what).rfind("3:", 0) != 0;
        const auto started = c.capture.StartSystemProxy(patchable ? kDocument : "{\"inbounds\":[]}");
        EXPECT_FALSE(started.ok);
        EXPECT_EQ(started.code, row.code);
        EXPECT_EQ(started.message, row.message);
        EXPECT_FALSE(c.flags.connected);
        EXPECT_EQ(c.system.coreLaunches.size(), row.coreStarted ? 1u : 0u);
        EXPECT_FALSE(c.CoreRunning());
        EXPECT_FALSE(c.WatchdogRunning());
        EXPECT_EQ(c.system.memoryRegistry.HasKey(kProxySnapshotKey), row.snapshotRemains);
        // A remaining snapshot means a restore is still owed, so the settings are not compared.
        if (!row.snapshotRemains) {
            EXPECT_EQ(c.Settings(), before);
        }
    }
}

TEST(SystemProxyCaptureTest, AFailedStopKeepsTheWatchdogAndReportsTheRestore) {
    Capture c;
    c.SetUserProxy();
    ASSERT_TRUE(c.capture.StartSystemProxy(kDocument).ok);
    // One write of ProxyServer fails, so this stop's restore is incomplete; the next stop no
    // longer meets the fault.
    c.system.memoryRegistry.FailWritesOf("ProxyServer", 1);
    const auto stopped = c.capture.StopSystemProxy();
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.message, kSnapshotRestoreIncomplete);
    EXPECT_TRUE(c.flags.proxyRestoreFailed);
    EXPECT_FALSE(c.CoreRunning());
    // The core is stopped anyway, but the watchdog stays so it can still restore the settings if
    // the UI process ends before a repair.
    EXPECT_TRUE(c.WatchdogRunning());

    // The next stop (a repair) finishes the restore.
    EXPECT_TRUE(c.capture.StopSystemProxy().ok);
    EXPECT_FALSE(c.flags.proxyRestoreFailed);
    EXPECT_FALSE(c.WatchdogRunning());
}

// With a 60 s deadline only the shutdown flag can end the wait. The flag, set during the first
// probe, stops the wait before a second probe.
TEST(SystemProxyCaptureTest, ShutdownEndsTheReadinessWaitWithoutAnAttempt) {
    Capture c;
    c.timings.readinessDeadline = std::chrono::milliseconds(60'000);
    int attempts = 0;
    c.system.listening = [&](std::uint16_t) {
        ++attempts;
        c.flags.shuttingDown = true;
        return false;
    };
    const auto started = c.capture.StartSystemProxy(kDocument);
    EXPECT_EQ(started.message, kProxyNotReady);
    EXPECT_EQ(attempts, 1);
}

}  // namespace
}  // namespace orvanel::host
