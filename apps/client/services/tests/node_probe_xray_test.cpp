#include "apps/client/services/node_probe_xray.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>

#include "core/app_core/async/clock.h"
#include "core/app_core/testing/run_sync.h"
#include "tools/standin_core/testing/local_http_server.h"
#include "tools/standin_core/testing/standin_processes.h"

#ifdef ORVANEL_TEST_TRUST
#include "tools/service_double/harness/service_double_process.h"
#endif

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using testing::HttpAnswer;
using testing::LocalHttpServer;

// Scaled down; every failing case below fails well clear of these. The core gets the
// product's time to listen: on a loaded machine a start can take a second.
constexpr NodeProbeTimings kTimings{.requestTimeout = 1000ms,
                                    .readinessTimeout = 3000ms,
                                    .connectAttempt = 100ms,
                                    .retryPause = 20ms,
                                    .exitWait = 2000ms};
constexpr auto kBeyondRequestLimit = 2000ms;
// Another program can take a probe's port between its choice and its core's bind: the core
// then ends, and the probe gives nothing, as it should. With many copies of these tests side
// by side that happens in about one run of a hundred, so a probe whose core must serve is
// tried again, on another port, when nothing reached the origin.
constexpr int kTriesWhereTheCoreServes = 3;

VlessNodeLease leaseExpiringAt(Instant expiresAt) {
    VlessNodeLease lease;
    lease.id = "node-1";
    lease.name = "Test node";
    lease.countryCode = "DE";
    lease.address = "node.example.net";
    lease.port = 443;
    lease.uuid = "0b7d8a4e-6f1c-4c8e-9a53-7d0f3a2b1c9e";
    lease.serverName = "www.example.com";
    lease.publicKey = "dGVzdC1wdWJsaWMta2V5";
    lease.shortId = "ab12";
    lease.flow = "xtls-rprx-vision";
    lease.expiresAt = expiresAt;
    return lease;
}

bool noChildrenLeft() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

class NodeProbeXrayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { _core = new testing::PrivateStandinCore(ORVANEL_STANDIN_CORE); }
    static void TearDownTestSuite() {
        EXPECT_EQ(testing::runningProcessesOf(core()), 0);
        EXPECT_TRUE(noChildrenLeft());
        delete _core;
        _core = nullptr;
    }
    // The suite's own copy of the stand-in, at a path with a space.
    static const std::string& core() { return _core->path(); }

    void SetUp() override {
        ASSERT_TRUE(_logDir.isValid());
        qputenv("ORVANEL_STANDIN_START_LOG", _startLog().toUtf8());
    }
    void TearDown() override {
        qunsetenv("ORVANEL_STANDIN_MODE");
        qunsetenv("ORVANEL_STANDIN_DELAY_MS");
        qunsetenv("ORVANEL_STANDIN_START_LOG");
        EXPECT_EQ(testing::runningProcessesOf(core()), 0);
    }

    QString _startLog() const { return _logDir.filePath(QStringLiteral("starts")); }
    int _starts() const {
        QFile file(_startLog());
        if (!file.open(QIODevice::ReadOnly)) return 0;
        return static_cast<int>(file.readAll().count('\n'));
    }

    QTemporaryDir _logDir;
    static testing::PrivateStandinCore* _core;
};

testing::PrivateStandinCore* NodeProbeXrayTest::_core = nullptr;

TEST_F(NodeProbeXrayTest, MeasuresOnlyAnsweredChecksAndAlwaysEndsTheCore) {
    struct Case {
        const char* name;
        HttpAnswer answer;
        const char* mode = "listen";
        std::chrono::milliseconds coreDelay{0};
        bool measured = false;
        int requests = 1;
    };
    const std::vector<Case> cases{
        {"204", {204, {}, 0ms, {}}, "listen", 0ms, true},
        {"200 with a body", {200, QByteArray(64 * 1024, 'b'), 0ms, {}}, "listen", 0ms, true},
        {"core listens late", {204, {}, 0ms, {}}, "listen-late", 200ms, true},
        {"302 is not followed", {302, {}, 0ms, "Location: /generate_204\r\n"}},
        {"404", {404, "missing", 0ms, {}}},
        {"body slower than the limit", {200, "late", kBeyondRequestLimit, {}}},
        {"answer slower than the limit", {204, {}, 0ms, {}}, "slow", kBeyondRequestLimit, false, 0},
        {"core never listens", {204, {}, 0ms, {}}, "never-listen", 0ms, false, 0},
        {"core ends at once", {204, {}, 0ms, {}}, "exit-immediately", 0ms, false, 0},
        {"core refuses to start", {204, {}, 0ms, {}}, "fail-to-start", 0ms, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LocalHttpServer> origin;
        std::optional<ProbeDuration> result;
        for (int attempt = 0; attempt < kTriesWhereTheCoreServes; ++attempt) {
            QFile::remove(_startLog());
            origin = std::make_unique<LocalHttpServer>(c.answer);
            qputenv("ORVANEL_STANDIN_MODE", c.mode);
            qputenv("ORVANEL_STANDIN_DELAY_MS", QByteArray::number(static_cast<int>(c.coreDelay.count())));
            const WindowsXrayNodeProbe probe(XrayConfigGenerator{}, origin->url().toStdString(), core(), kTimings);
            result = orvanel::testing::runSync(probe.probe(leaseExpiringAt(systemNow() + 1h)));
            if (c.requests == 0 || origin->requestCount() > 0) break;
        }

        EXPECT_EQ(result.has_value(), c.measured);
        if (result) {
            EXPECT_GT(*result, ProbeDuration::zero());
        }
        EXPECT_EQ(origin->requestCount(), c.requests);
        if (c.requests > 0) {
            EXPECT_TRUE(origin->lastRequestHead().startsWith("GET /generate_204 HTTP/1.1\r\n"));
            EXPECT_TRUE(origin->lastRequestHead().toLower().contains("\r\ncache-control: no-cache"));
            // The request went through the core, not straight to the origin.
            EXPECT_TRUE(origin->lastRequestHead().contains("\r\nVia: 1.1 orvanel-standin"));
        }
        EXPECT_EQ(_starts(), 1);
        EXPECT_EQ(testing::runningProcessesOf(core()), 0);
        EXPECT_TRUE(noChildrenLeft());
    }
}

TEST_F(NodeProbeXrayTest, StartsNothingForAnUnusableNodeOrAMissingCore) {
    LocalHttpServer origin;
    const auto now = systemNow();
    const WindowsXrayNodeProbe probe(XrayConfigGenerator{}, origin.url().toStdString(), core(), kTimings,
                                     [now] { return now; });
    auto noAddress = leaseExpiringAt(now + 1h);
    noAddress.address.clear();

    EXPECT_EQ(orvanel::testing::runSync(probe.probe(leaseExpiringAt(now))), std::nullopt);
    EXPECT_EQ(orvanel::testing::runSync(probe.probe(noAddress)), std::nullopt);
    EXPECT_EQ(_starts(), 0);

    const WindowsXrayNodeProbe missing(
        XrayConfigGenerator{}, origin.url().toStdString(),
        QDir(_logDir.path()).filePath(QStringLiteral("runtime/xray")).toStdString(), kTimings);
    EXPECT_EQ(orvanel::testing::runSync(missing.probe(leaseExpiringAt(now + 1h))), std::nullopt);
    EXPECT_EQ(origin.requestCount(), 0);
    EXPECT_TRUE(noChildrenLeft());
}

// Another program on the probe's port, answering as a proxy once the probe's own core has
// ended: what a port taken between the probe's choice and the core's bind comes to (the core
// finds it taken and ends). Here the "core" takes the document, hands it to a stand-in that it
// leaves listening on the port, and ends. The probe gives nothing: its time would be another
// program's.
TEST_F(NodeProbeXrayTest, APortThatAnswersOnceTheCoreHasEndedGivesNothing) {
    const QString engine = _logDir.filePath(QStringLiteral("engine.sh"));
    const QString listenerPid = _logDir.filePath(QStringLiteral("listener.pid"));
    QFile script(engine);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\n"
                                "document=$(cat)\n"
                                "printf '%s' \"$document\" | ORVANEL_STANDIN_MODE=listen '%1' \"$@\" &\n"
                                "echo $! > '%2'\n")
                     .arg(QStringLiteral(ORVANEL_STANDIN_CORE), listenerPid)
                     .toUtf8());
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    LocalHttpServer origin;
    const WindowsXrayNodeProbe probe(XrayConfigGenerator{}, origin.url().toStdString(), engine.toStdString(),
                                     kTimings);
    EXPECT_EQ(orvanel::testing::runSync(probe.probe(leaseExpiringAt(systemNow() + 1h))), std::nullopt);

    QFile pidFile(listenerPid);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const auto pid = static_cast<pid_t>(pidFile.readAll().trimmed().toLong());
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);  // ours to reap when this process adopts orphans
}

TEST_F(NodeProbeXrayTest, ProbesRunSideBySide) {
    std::unique_ptr<LocalHttpServer> origin;
    int both = 0;
    for (int attempt = 0; attempt < kTriesWhereTheCoreServes && both < 2; ++attempt) {
        QFile::remove(_startLog());
        origin = std::make_unique<LocalHttpServer>();
        const WindowsXrayNodeProbe probe(XrayConfigGenerator{}, origin->url().toStdString(), core(), kTimings);
        const auto lease = leaseExpiringAt(systemNow() + 1h);
        both = orvanel::testing::runSync([](const WindowsXrayNodeProbe& p, VlessNodeLease l) -> QCoro::Task<int> {
            auto first = p.probe(l);
            auto second = p.probe(l);
            const auto a = co_await std::move(first);
            const auto b = co_await std::move(second);
            co_return static_cast<int>(a.has_value()) + static_cast<int>(b.has_value());
        }(probe, lease));
    }
    EXPECT_EQ(both, 2);
    EXPECT_EQ(origin->requestCount(), 2);
    EXPECT_EQ(_starts(), 2);
}

#ifdef ORVANEL_TEST_TRUST
// The product's check address is https: the client asks the core for a tunnel (CONNECT) and
// makes its TLS handshake with the origin through it. The double speaks only TLS, so any
// request it records came through the tunnel.
TEST_F(NodeProbeXrayTest, MeasuresAnHttpsCheckThroughTheCoresTunnelOnlyWithATrustedCertificate) {
    using Json = nlohmann::ordered_json;
    const Json config = {
        {"routes", Json::array({{{"method", "GET"}, {"path", "/generate_204"}, {"status", 204}}})}};
    testing::ServiceDoubleProcess origin(config);
    struct Case {
        const char* name;
        std::string url;
        bool measured;
    };
    const Case cases[] = {
        {"certificate from the trusted authority", origin.baseUrl() + "/generate_204", true},
        {"certificate from an unrelated authority", origin.wrongCertBaseUrl() + "/generate_204", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(_startLog());
        origin.clearRequests();
        const WindowsXrayNodeProbe probe(XrayConfigGenerator{}, c.url, core(), kTimings,
                                         origin.authorityPem());

        const auto result = orvanel::testing::runSync(probe.probe(leaseExpiringAt(systemNow() + 1h)));

        EXPECT_EQ(result.has_value(), c.measured);
        const auto requests = origin.requests();
        ASSERT_EQ(requests.size(), c.measured ? 1u : 0u);
        if (c.measured) {
            EXPECT_EQ(requests[0].at("path"), "/generate_204");
            EXPECT_EQ(requests[0].at("headers").value("cache-control", ""), "no-cache");
        }
        EXPECT_EQ(_starts(), 1);
        EXPECT_EQ(testing::runningProcessesOf(core()), 0);
    }
}
#endif

}  // namespace
}  // namespace orvanel
