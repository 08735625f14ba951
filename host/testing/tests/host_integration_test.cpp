#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <fstream>

#include "engine/calls/channel_errors.h"
#include "apps/client/platform/testing/local_app_data_scope.h"
#include "apps/client/platform/windows_protected_storage.h"
#include "apps/client/platform/windows_vpn_platform.h"
#include "apps/client/services/remembered_login_store.h"
#include "core/app_core/testing/run_sync.h"
#include "core/config_generator/testing/sample_lease.h"
#include "core/config_generator/xray_config_generator.h"
#include "engine/qt/in_process_channel_pair.h"
#include "host/core/native_host.h"
#include "host/os/registry.h"
#include "host/os/system_error.h"
#include "host/os/ui_loop.h"
#include "host/testing/host_layout.h"
#include "host/testing/host_process_runner.h"
#include "tools/standin_core/testing/local_http_server.h"
#include "tools/standin_core/testing/standin_processes.h"

namespace orvanel::host {
namespace {

using orvanel::testing::HostLayout;
using orvanel::testing::runSync;
using orvanel::testing::sampleLease;
using orvanel::testing::waitUntil;
namespace fs = std::filesystem;

// A fixed instant, so the lease and the generated document are the same on every run.
const Instant kNow = *parseIso8601("2026-06-01T12:00:00Z");

// A system-proxy document for a lease that stays valid one hour past kNow.
std::string SystemProxyDocument(RoutingMode mode = RoutingMode::rule) {
    const VlessNodeLease lease = sampleLease(kNow + std::chrono::hours(1));
    return XrayConfigGenerator().generateSystemProxyConfig(mode, lease, kNow);
}

// The five proxy values of the registry stand-in and whether a snapshot exists.
struct ProxyState {
    // Absent values are kept as nullopt, so a value that is created or removed also makes two
    // states differ.
    std::map<std::string, std::optional<os::RegistryValue>> values;
    bool snapshot = false;
    // The defaulted equality compares every value byte for byte, plus the snapshot flag.
    friend bool operator==(const ProxyState&, const ProxyState&) = default;
};

// Uses EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
// void.
ProxyState ReadProxyState() {
    auto registry = os::OpenCurrentUserRegistry();
    ProxyState state;
    std::unique_ptr<os::RegistryKey> key;
    EXPECT_TRUE(registry->OpenKey(kInternetSettingsKey, os::RegistryAccess::queryValues, key).ok());
    for (const auto name : kProxyValueNames) {
        std::optional<os::RegistryValue> value;
        EXPECT_TRUE(key->QueryValue(name, value).ok());
        state.values[std::string(name)] = value;
    }
    std::unique_ptr<os::RegistryKey> snapshot;
    // The snapshot counts as present exactly when its key can be opened.
    state.snapshot = registry->OpenKey(kProxySnapshotKey, os::RegistryAccess::queryValues, snapshot).ok();
    return state;
}

// Gives the user a known non-empty proxy, so that restoring it can be observed.
void SetUserProxy() {
    auto registry = os::OpenCurrentUserRegistry();
    std::unique_ptr<os::RegistryKey> key;
    ASSERT_TRUE(registry->CreateKey(kInternetSettingsKey, key).ok());
    const std::pair<const char*, os::RegistryValue> values[] = {
        {"ProxyEnable", os::RegistryDword(1)},
        {"ProxyServer", os::RegistryString("corp.example:3128")},
        {"ProxyOverride", os::RegistryString("<local>;*.corp.example")},
    };
    for (const auto& [name, value] : values) ASSERT_TRUE(key->SetValue(name, value.type, value.data).ok());
}

// Reads UTF-16LE text by keeping each nonzero low byte, which is enough for ASCII: bytes 31 00 32
// 00 00 00 give "12".
std::string Utf16Text(const os::RegistryValue& value) {
    std::string text;
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2)
        if (value.data[i] != 0) text.push_back(static_cast<char>(value.data[i]));
    return text;
}

// The HTTP and SOCKS ports that ProxyServer names, checked for the host's exact format.
std::pair<int, int> ProxyPorts() {
    const auto state = ReadProxyState();
    const auto& server = state.values.at("ProxyServer");
    // A missing ProxyServer value gives {0, 0}, the same as a wrong format.
    if (!server) return {0, 0};
    const std::string text = Utf16Text(*server);
    static const QRegularExpression format(
        QStringLiteral(R"(\Ahttp=127\.0\.0\.1:(\d+);https=127\.0\.0\.1:(\d+);socks=127\.0\.0\.1:(\d+)\z)"));
    const auto match = format.match(QString::fromStdString(text));
    if (!match.hasMatch() || match.captured(1) != match.captured(2)) return {0, 0};
    return {match.captured(1).toInt(), match.captured(3).toInt()};
}

// NativeHost in this process over the in-process channels, its directory a laid-out copy.
class InProcessHost {
public:
    // The handler sees native as null until NativeHost is built, so messages arriving during
    // construction are dropped.
    InProcessHost(const HostLayout& layout, HostTimings timings = {}) {
        _loop = os::CreateUiLoop([this](const os::HostMessage& message) {
            if (native) native->HandleWindowMessage(message);
        });
        native = std::make_unique<NativeHost>(channels.host(), *_loop, system, HostPaths(layout.directory()),
                                              timings, tun);
    }
    // _loop is declared last and so is destroyed first; resetting native here ends NativeHost
    // while the loop it was given still exists.
    ~InProcessHost() { native.reset(); }

    // One call on the raw channel: "ok" or "code: message".
    std::string Call(const std::string& method, const engine::Value& arguments = {}) {
        std::optional<std::string> answer;
        vpnChannel.invokeMethod(method, arguments, [&answer](const engine::MethodReply& reply) {
            answer = reply.isSuccess() ? "ok" : reply.error.code + ": " + reply.error.message;
        });
        // Waits up to 40 seconds; with no reply by then the result is "no answer".
        waitUntil([&] { return answer.has_value(); }, std::chrono::seconds(40));
        return answer.value_or("no answer");
    }
    static engine::Value Connect(const std::string& document) {
        return engine::ValueMap{{"runtimeConfiguration", document}, {"captureMode", "systemProxy"}};
    }

    engine::InProcessChannelPair channels;
    SystemHost system;
    UnavailableTunCapture tun;
    std::unique_ptr<NativeHost> native;
    // Declared after channels, so the application end already exists when this member is built.
    engine::MethodChannel vpnChannel{channels.application(), kVpnChannel};

private:
    std::unique_ptr<os::UiLoop> _loop;
};

class HostIntegrationTest : public ::testing::Test {
protected:
    orvanel::testing::LocalAppDataScope appData;
};

TEST_F(HostIntegrationTest, ConnectThroughTheStandinCoreAndDisconnectRestoresEveryByte) {
    // Set before recording, so a correct restore must bring back these exact values rather than an
    // empty proxy.
    SetUserProxy();
    const auto before = ReadProxyState();
    HostLayout layout({});
    InProcessHost host(layout);
    WindowsVpnPlatform platform(host.channels.application());
    std::vector<std::string> log;
    auto subscription = platform.statusStream(
        [&log](ConnectionStatus status) { log.push_back(std::string(memberName(status))); });
    // Waits for the first status event before connecting, so the log starts with "disconnected".
    ASSERT_TRUE(waitUntil([&] { return !log.empty(); }));

    runSync(platform.connect(CaptureMode::systemProxy, SystemProxyDocument()));
    log.push_back("answer");
    // The "answer" marker after "connected" shows that the status events arrive before connect
    // resolves.
    EXPECT_EQ(log, (std::vector<std::string>{"disconnected", "connecting", "connected", "answer"}));
    EXPECT_EQ(runSync(platform.status()), ConnectionStatus::connected);

    // The ports written to the registry must be the ones the host reports.
    const auto [http, socks] = ProxyPorts();
    ASSERT_NE(http, 0);
    EXPECT_EQ(http, host.native->systemProxy().httpPort());
    EXPECT_EQ(socks, host.native->systemProxy().socksPort());
    EXPECT_TRUE(ReadProxyState().snapshot);
    const long watchdog = host.native->systemProxy().WatchdogProcessId();
    ASSERT_GT(watchdog, 0);
    // Exactly one core must be running from this layout's copy.
    EXPECT_EQ(orvanel::testing::runningProcessesOf(layout.core()), 1);

    // A request through the HTTP port reaches the origin.
    orvanel::testing::LocalHttpServer origin;
    QNetworkAccessManager manager;
    manager.setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), static_cast<quint16>(http)));
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(origin.url()))));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    // Status 204 and one request counted at the origin show that the request went through the
    // proxy.
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204);
    EXPECT_EQ(origin.requestCount(), 1);

    log.clear();
    runSync(platform.disconnect());
    EXPECT_EQ(log, (std::vector<std::string>{"disconnecting", "disconnected"}));
    // After disconnect, every value and the snapshot flag must match the state recorded before
    // connect.
    EXPECT_EQ(ReadProxyState(), before);
    EXPECT_TRUE(waitUntil([&] { return orvanel::testing::runningProcessesOf(layout.core()) == 0; }));
    // Signal 0 only checks whether the process exists, so a nonzero result is expected once the
    // watchdog is gone.
    EXPECT_NE(::kill(static_cast<pid_t>(watchdog), 0), 0);
}

TEST_F(HostIntegrationTest, AHeldPreferredPortMovesTheInboundToAServedRandomPort) {
    QTcpServer holder;
    // Whether we hold it or another test does, the host must go elsewhere.
    holder.listen(QHostAddress::LocalHost, 27890);
    HostLayout layout({});
    InProcessHost host(layout);
    // Global routing here; the held port forces the host to choose another one.
    ASSERT_EQ(host.Call("connect", InProcessHost::Connect(SystemProxyDocument(RoutingMode::global))), "ok");
    const auto [http, socks] = ProxyPorts();
    // The fallback HTTP port must lie within 30000 to 49999, and SOCKS must not share it.
    EXPECT_GE(http, 30000);
    EXPECT_LE(http, 49999);
    EXPECT_NE(socks, http);

    orvanel::testing::LocalHttpServer origin;
    QNetworkAccessManager manager;
    manager.setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), static_cast<quint16>(http)));
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(origin.url()))));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    // The request still reaches the origin through the fallback port.
    EXPECT_EQ(origin.requestCount(), 1);
    EXPECT_EQ(host.Call("disconnect"), "ok");
}

TEST_F(HostIntegrationTest, FailedStartsLeaveNothingBehind) {
    SetUserProxy();
    // Every row must leave this recorded state unchanged.
    const auto before = ReadProxyState();
    struct Row {
        const char* what;
        HostLayout::Parts parts;
        const char* standinMode;
        std::string answer;
    };
    // Only the core that never listens should meet the short readiness deadline; a loaded machine
    // must not turn the other rows into readiness failures.
    const Row rows[] = {
        {"never listens",
         {},
         "never-listen",
         "core_start_failed: The Xray local proxy did not become ready."},
        {"missing core", {.core = false}, nullptr, "core_start_failed: The pinned Xray runtime is missing."},
        {"no Orvanel beside",
         {.orvanel = false},
         nullptr,
         "system_proxy_failure: Could not start the proxy restoration watchdog: " +
             os::SystemErrorText(ENOENT)},
    };
    // Each row gets a fresh layout and host, so one row's leftovers cannot affect the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        HostLayout layout(row.parts);
        HostTimings timings;
        timings.readinessDeadline = row.standinMode ? std::chrono::milliseconds(300) : std::chrono::seconds(20);
        InProcessHost host(layout, timings);
        // Set after the host is built and unset as soon as the reply arrives, so the variable
        // exists only while this one connect runs.
        if (row.standinMode) qputenv("ORVANEL_STANDIN_MODE", row.standinMode);
        const auto answer = host.Call("connect", InProcessHost::Connect(SystemProxyDocument()));
        qunsetenv("ORVANEL_STANDIN_MODE");
        EXPECT_EQ(answer, row.answer);
        EXPECT_EQ(ReadProxyState(), before);
        // The core's processes must be gone as well.
        EXPECT_TRUE(waitUntil([&] { return orvanel::testing::runningProcessesOf(layout.core()) == 0; }));
        // The host must still answer after the failed start.
        EXPECT_EQ(host.Call("status"), "ok");
    }
}

TEST_F(HostIntegrationTest, ASecondOperationIsRefusedWhileOneRuns) {
    HostLayout layout({});
    InProcessHost host(layout);
    std::optional<std::string> first;
    // Connect is sent without waiting, so its reply has not arrived when disconnect follows.
    host.vpnChannel.invokeMethod(
        "connect", InProcessHost::Connect(SystemProxyDocument()),
        [&first](const engine::MethodReply& reply) {
            first = reply.isSuccess() ? "ok" : reply.error.code + ": " + reply.error.message;
        });
    // The second operation is refused at once while the first is running.
    EXPECT_EQ(host.Call("disconnect"), "operation_in_progress: Another proxy operation is still running.");
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }, std::chrono::seconds(30)));
    // The first connect still completes normally.
    EXPECT_EQ(*first, "ok");
    EXPECT_EQ(host.Call("disconnect"), "ok");
}

TEST_F(HostIntegrationTest, ProtectedStorageThroughTheApplicationsClients) {
    // Neither the core nor the executable is copied, since storage needs neither.
    HostLayout layout({.core = false, .orvanel = false});
    InProcessHost host(layout);
    auto storage = std::make_shared<WindowsProtectedStorage>(host.channels.application());
    MacosLoginCredentialStore logins(storage);
    runSync(logins.write(RememberedLogin{"someone@example.com", "hunter2-secret"}));
    const auto read = runSync(logins.read());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->password, "hunter2-secret");
    runSync(storage->write("plain.check", QByteArray("visible-marker-text")));
    EXPECT_EQ(runSync(storage->read("plain.check")), QByteArray("visible-marker-text"));

    // No plaintext anywhere under the local application data.
    const fs::path root = appData.path().toStdString();
    // Scans every regular file under the application data for each of the three plain strings.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (const char* secret : {"hunter2-secret", "visible-marker-text", "someone@example.com"})
            EXPECT_EQ(content.find(secret), std::string::npos) << entry.path();
    }

    // The file written for the key "plain.check".
    const auto file = root / "Orvanel" / "ProtectedState" / "plain.check.bin";
    // Returns the channel error as "code: message", or "read" if the read succeeds.
    const auto failureOfRead = [&] {
        try {
            runSync(storage->read("plain.check"));
        } catch (const PlatformChannelError& error) {
            return error.code() + ": " + error.message();
        }
        return std::string("read");
    };
    {
        // Opened for both reading and writing so the file is not truncated; the byte at offset 20
        // is overwritten in place and flushed when the stream closes.
        std::fstream change(file, std::ios::in | std::ios::out | std::ios::binary);
        change.seekp(20);
        change.put('\x5A');
    }
    // A changed byte must make decryption fail rather than return other data.
    EXPECT_EQ(failureOfRead(), "storage_failure: Protected storage could not be decrypted.");
    runSync(storage->write("plain.check", QByteArray("again")));
    // A fresh write succeeds first; then removing the key file must also make the read fail.
    fs::remove(root / "Orvanel" / "DataProtection" / "user.key");
    EXPECT_EQ(failureOfRead(), "storage_failure: Protected storage could not be decrypted.");
}

// The harness runs NativeHost in a process of its own, so that it can be killed.
class HarnessTest : public HostIntegrationTest {
protected:
    // Becoming a subreaper makes the watchdog, orphaned when the harness is killed, our child, so
    // WaitForExitCode can read its status.
    HarnessTest() {
        orvanel::testing::BecomeSubreaper();
        // Writes the document to a file, since the harness's connect mode takes a file path.
        std::ofstream(document.filePath(QStringLiteral("document.json")).toStdString())
            << SystemProxyDocument();
    }
    std::vector<std::string> ConnectArguments() {
        return {"connect", document.filePath(QStringLiteral("document.json")).toStdString()};
    }
    // Skips the first word and parses the rest as numbers: "connected 27890 27891 4100 4101" gives
    // {27890, 27891, 4100, 4101}.
    static std::vector<long> Numbers(const std::string& line) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        std::vector<long> numbers;
        long number = 0;
        while (in >> number) numbers.push_back(number);
        return numbers;
    }

    QTemporaryDir document;
    // Adds the harness to the default copies of the core and the executable.
    HostLayout layout{{.harness = true}};
};

TEST_F(HarnessTest, KillingTheHostLetsTheWatchdogRestoreAndExit) {
    SetUserProxy();
    const auto before = ReadProxyState();
    orvanel::testing::HostProcessRunner harness(layout.harness(), ConnectArguments());
    // The harness prints its start line before the connect result.
    EXPECT_EQ(harness.ReadLine(), "started disconnected");
    const auto connected = harness.ReadLine();
    ASSERT_TRUE(connected && connected->rfind("connected ", 0) == 0) << connected.value_or("(nothing)");
    const auto numbers = Numbers(*connected);
    // The four numbers are the HTTP port, the SOCKS port, the watchdog's pid and the core's pid.
    ASSERT_EQ(numbers.size(), 4u);
    EXPECT_EQ(ProxyPorts(), std::make_pair(static_cast<int>(numbers[0]), static_cast<int>(numbers[1])));

    // SIGKILL gives the host no chance to restore, so the watchdog must do it.
    harness.KillNine();
    // The watchdog must exit with code 0 after restoring the proxy.
    EXPECT_EQ(orvanel::testing::WaitForExitCode(static_cast<pid_t>(numbers[2])), 0);
    EXPECT_EQ(ReadProxyState(), before);
    EXPECT_TRUE(waitUntil([&] { return orvanel::testing::runningProcessesOf(layout.core()) == 0; }));
    ::waitpid(static_cast<pid_t>(numbers[3]), nullptr, WNOHANG);
}

TEST_F(HarnessTest, ASnapshotLeftBehindIsRestoredByTheNextStart) {
    SetUserProxy();
    const auto before = ReadProxyState();
    {
        orvanel::testing::HostProcessRunner harness(layout.harness(), ConnectArguments());
        harness.ReadLine();
        const auto connected = harness.ReadLine();
        ASSERT_TRUE(connected && connected->rfind("connected ", 0) == 0);
        const auto numbers = Numbers(*connected);
        // Watchdog first, then the host: nobody restores.
        ::kill(static_cast<pid_t>(numbers[2]), SIGKILL);
        harness.KillNine();
        // Reaps the killed watchdog, which became our child through the subreaper.
        orvanel::testing::WaitForExitCode(static_cast<pid_t>(numbers[2]), std::chrono::seconds(5));
        ::waitpid(static_cast<pid_t>(numbers[3]), nullptr, WNOHANG);
    }
    // With both processes gone, the snapshot and the changed proxy remain.
    EXPECT_TRUE(ReadProxyState().snapshot);
    EXPECT_NE(ReadProxyState(), before);

    orvanel::testing::HostProcessRunner next(layout.harness(), {"start"});
    // A plain start restores from the snapshot before it prints the started line.
    EXPECT_EQ(next.ReadLine(), "started disconnected");
    EXPECT_EQ(ReadProxyState(), before);
}

}  // namespace
}  // namespace orvanel::host
