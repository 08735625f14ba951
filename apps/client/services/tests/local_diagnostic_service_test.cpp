/*
 * Tests the local diagnostic log: which events and fields are written, how times are formatted,
 * when the schema file makes the old log start over, how the log is cut back at a size threshold,
 * and what the error report reads back. Each fixture test points local app data at a scope
 * directory and gives the service a clock that reads the now member, so a test moves time by
 * assigning now. Records are queued and written later, and a report waits for the writes queued
 * before it. A child-process test kills a cut-back midway to show the log is left whole.
 */
#include "apps/client/services/local_diagnostic_service.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <chrono>

#include "apps/client/platform/local_app_data.h"
#include "apps/client/platform/testing/local_app_data_scope.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using testing::LocalAppDataScope;
using testing::runSync;

// Fixed instant from which the clocks here start; the expected lines spell it with millisecond
// precision.
const Instant kAt = *parseIso8601("2024-05-01T10:00:00Z");

class DiagnosticsTest : public ::testing::Test {
protected:
    LocalAppDataScope scope;
    Instant now = kAt;
    // Declared after scope, so the directory override exists before the service is built. The
    // lambda reads now at each record, not at construction.
    LocalDiagnosticService service{[this] { return now; }};

    QString folder() const { return scope.path() + "/Orvanel/Diagnostics"; }
    QByteArray file(const char* name) const {
        QFile f(folder() + "/" + name);
        // A missing file reads as a marker text, so it can be told apart from an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    void put(const char* name, const QByteArray& bytes) const {
        // mkpath lets a test seed files before the service has created its folder.
        QDir().mkpath(folder());
        QFile f(folder() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

// Each case starts from an empty log and expects exactly one line or nothing.
TEST_F(DiagnosticsTest, AllowListAndFields) {
    struct Case {
        const char* name;
        std::string event;
        DiagnosticFields fields;
        const char* line;  // nullptr: nothing written
    };
    // The cases show the rules. An operation event is written only with an allowed detail, and an
    // unknown event never. A free-text detail is dropped but its event kept. A duration above the
    // cap becomes 120000, a negative one 0, and sub-millisecond parts are cut, so 1999us gives 1.
    // The phase teardown is left out, and so is network offline in the last case.
    const Case cases[] = {
        {"full connect",
         "connection.connect",
         {"core_start_failed", 1500ms, "core_start", "tun", "rule", "available", "completed"},
         R"({"at":"2024-05-01T10:00:00.000Z","event":"connection.connect","detail":"core_start_failed",)"
         R"("elapsed_ms":"1500","phase":"core_start","capture":"tun","routing":"rule","network":"available",)"
         R"("cleanup":"completed"})"},
        {"operation without allowed detail", "connection.connect", {.detail = "request_timeout"}, nullptr},
        {"operation without detail", "node.switch", {}, nullptr},
        {"unknown event", "login.failed", {.detail = "unexpected_failure"}, nullptr},
        {"message as detail",
         "runtime.zone_error",
         {.detail = "Bad state: token=abc at https://x.example"},
         R"({"at":"2024-05-01T10:00:00.000Z","event":"runtime.zone_error"})"},
        {"clamped duration and bad phase",
         "connection.disconnect",
         {.detail = "disconnect_failed", .duration = 10min, .phase = "teardown", .capture = "system_proxy"},
         R"({"at":"2024-05-01T10:00:00.000Z","event":"connection.disconnect","detail":"disconnect_failed",)"
         R"("elapsed_ms":"120000","capture":"system_proxy"})"},
        {"negative duration, truncated ms",
         "runtime.failure",
         {.duration = -1999us},
         R"({"at":"2024-05-01T10:00:00.000Z","event":"runtime.failure","elapsed_ms":"0"})"},
        {"sub-millisecond duration",
         "runtime.async_error",
         {.duration = 1999us, .network = "offline"},
         R"({"at":"2024-05-01T10:00:00.000Z","event":"runtime.async_error","elapsed_ms":"1"})"},
    };
    for (const Case& c : cases) {
        // Emptying the log before each case keeps each expectation to a single line.
        put("events.log", "");
        runSync(service.record(c.event, c.fields));
        EXPECT_EQ(file("events.log").toStdString(), c.line ? std::string(c.line) + "\n" : "") << c.name;
    }
}

// The fraction keeps three digits when whole milliseconds suffice and grows when finer: 120ms
// gives .120, and 123456us gives .123456.
TEST_F(DiagnosticsTest, AtFormat) {
    now = kAt + 120ms;
    runSync(service.record("runtime.failure"));
    now = kAt + 123456us;
    runSync(service.record("runtime.failure"));
    EXPECT_EQ(file("events.log").toStdString(),
              "{\"at\":\"2024-05-01T10:00:00.120Z\",\"event\":\"runtime.failure\"}\n"
              "{\"at\":\"2024-05-01T10:00:00.123456Z\",\"event\":\"runtime.failure\"}\n");
}

TEST_F(DiagnosticsTest, SchemaReset) {
    // Another schema: the old log is never read and starts over.
    put("schema.version", "2");
    put("events.log", "old format line\n");
    runSync(service.record("runtime.failure"));
    EXPECT_EQ(file("schema.version"), "3");
    EXPECT_EQ(file("events.log"), R"({"at":"2024-05-01T10:00:00.000Z","event":"runtime.failure"})"
                                  "\n");

    // A damaged schema file starts over as well, rather than blocking every record.
    LocalDiagnosticService damaged([this] { return now; });
    put("schema.version",
        "\xFF"
        "3");
    runSync(damaged.record("runtime.failure"));
    EXPECT_EQ(file("schema.version"), "3");
    // One line means the old log was discarded and only the new record was kept.
    EXPECT_EQ(file("events.log").count('\n'), 1);

    // The current schema (white space tolerated) keeps the log.
    LocalDiagnosticService second([this] { return now; });
    // A leading space and trailing newline still read as 3, so the log grows to two lines instead
    // of starting over.
    put("schema.version", " 3\n");
    runSync(second.record("runtime.ui_error"));
    EXPECT_EQ(file("events.log").count('\n'), 2);
}

// Each record adds one line until a write makes the log shorter, which marks the first cut-back.
TEST_F(DiagnosticsTest, CutBackAtARecordBoundary) {
    // Record until the log is cut back once.
    qsizetype previous = 0;
    for (int i = 0; i < 5'000; ++i) {
        now = kAt + std::chrono::milliseconds(i);
        runSync(service.record("connection.retry", {.detail = "core_start_failed", .duration = 1ms * i}));
        const qsizetype size = file("events.log").size();
        if (size < previous) break;
        // Before a cut the log may pass the threshold by about one record, hence the 200-byte
        // slack.
        ASSERT_LE(std::size_t(size), LocalDiagnosticService::kCutThreshold + 200);
        previous = size;
    }
    const QByteArray log = file("events.log");
    // After the cut the log fits under kCutTarget yet lies within one record of it, so the cut
    // keeps as much as fits.
    EXPECT_LE(std::size_t(log.size()), LocalDiagnosticService::kCutTarget);
    EXPECT_GT(std::size_t(log.size()), LocalDiagnosticService::kCutTarget - 200);
    ASSERT_TRUE(log.endsWith('\n'));
    // chopped(1) drops the final newline so the split yields no empty last element; every line
    // must parse and begin at a record's start.
    for (const QByteArray& line : log.chopped(1).split('\n')) {
        EXPECT_TRUE(LocalDiagnosticService::readRecord(line.toStdString())) << line.toStdString();
        EXPECT_TRUE(line.startsWith("{\"at\":"));
    }
}

TEST_F(DiagnosticsTest, ReportTexts) {
    // A fresh profile: preparation creates an empty log.
    EXPECT_EQ(runSync(service.recentErrors()), LocalDiagnosticService::kNoErrors);
    EXPECT_EQ(file("events.log"), "");
    ASSERT_TRUE(QFile::remove(folder() + "/events.log"));
    // With the log removed after preparation, the report is kNoEvents rather than kNoErrors.
    EXPECT_EQ(runSync(service.recentErrors()), LocalDiagnosticService::kNoEvents);

    // Recording returns before anything is written; the report waits for the writes
    // queued before it, in their order.
    service.record("runtime.failure");
    now = kAt + 1s;
    service.record("connection.connect", {.detail = "proxy_port_in_use"});
    // Both records are only queued, so the log removed above does not exist yet.
    EXPECT_FALSE(QFileInfo::exists(folder() + "/events.log"));
    EXPECT_EQ(runSync(service.recentErrors()),
              "{\"at\":\"2024-05-01T10:00:00.000Z\",\"event\":\"runtime.failure\"}\n"
              "{\"at\":\"2024-05-01T10:00:01.000Z\",\"event\":\"connection.connect\",\"detail\":\"proxy_port_"
              "in_use\"}");
}

// The report keeps only lines that read as allowed records and rewrites them in canonical form;
// every other line is dropped. The +02:00 offset is folded into UTC and .5 shown as .500. The
// padded 250000 is read and capped at 120000, and the server field is left out. The runtime event
// keeps neither its free-text detail nor its numeric phase.
TEST_F(DiagnosticsTest, ReadBackSanitises) {
    runSync(service.record("runtime.failure"));
    put("events.log",
        "\"at\":\"2024-05-01T09:00:00.000Z\",\"event\":\"runtime.failure\"}\n"  // cut partial first line
        "{\"at\":\"2024-05-01T12:00:00.5+02:00\",\"event\":\"node.switch\",\"detail\":\"node_switch_failed\","
        "\"server\":\"198.51.100.7\",\"elapsed_ms\":\" 250000 \",\"routing\":\"global\"}\r\n"
        "{\"at\":\"yesterday\",\"event\":\"runtime.failure\"}\r"
        "{\"at\":\"2024-05-01T10:00:02Z\",\"event\":\"connection.connect\",\"detail\":\"request_timeout\"}\n"
        "[1,2]\n"
        "{\"at\":\"2024-05-01T10:00:03Z\",\"event\":\"runtime.zone_error\",\"detail\":\"oops\",\"phase\":7}\n"
        "{\"at\":\"2024-05-01T10:00:04Z\",\"event\":\"runtime.ui_error\xff\"}\n");
    EXPECT_EQ(
        runSync(service.recentErrors()),
        "{\"at\":\"2024-05-01T10:00:00.500Z\",\"event\":\"node.switch\",\"detail\":\"node_switch_failed\","
        "\"elapsed_ms\":\"120000\",\"routing\":\"global\"}\n"
        "{\"at\":\"2024-05-01T10:00:03.000Z\",\"event\":\"runtime.zone_error\"}");
}

TEST_F(DiagnosticsTest, RecordsStillQueuedAreWrittenWhenTheServiceGoesAway) {
    {
        // Destroying this instance writes both queued records in order before the block ends.
        LocalDiagnosticService leaving([this] { return now; });
        leaving.record("runtime.zone_error");
        leaving.record("runtime.failure");
        EXPECT_FALSE(QFileInfo::exists(folder() + "/events.log"));
    }
    EXPECT_EQ(file("events.log"),
              "{\"at\":\"2024-05-01T10:00:00.000Z\",\"event\":\"runtime.zone_error\"}\n"
              "{\"at\":\"2024-05-01T10:00:00.000Z\",\"event\":\"runtime.failure\"}\n");
    // Their queued steps come later and find nothing left to do.
    runSync(service.recentErrors());
    // The later report adds or repeats nothing, so the count stays at two.
    EXPECT_EQ(file("events.log").count('\n'), 2);
}

// Set only in the child's environment, to let the disabled child test run.
constexpr char kChildVariable[] = "ORVANEL_DIAGNOSTICS_CUT_BACK_CHILD";

// Run only as the child of the test below: records for ever, cutting the log back again
// and again, until it is killed.
TEST(DiagnosticsCutBackChild, DISABLED_RecordsUntilKilled) {
    // Without the variable, even a run that allows disabled tests skips this endless loop.
    if (!qEnvironmentVariableIsSet(kChildVariable)) GTEST_SKIP() << "only as a child process";
    LocalDiagnosticService service([] { return kAt; });
    for (std::int64_t i = 0;; ++i) {
        // Each record pushes the log past the threshold again, so cut-backs recur until the parent
        // kills the process.
        runSync(service.record("connection.retry", {.detail = "core_start_failed", .duration = 1ms * i}));
    }
}

// A child is killed the moment its cut-back has the temporary file open: the log is then
// the old one or the cut one, whole either way.
TEST_F(DiagnosticsTest, KilledWhileCuttingBackLeavesAWholeLog) {
    // The temporary file's name, watched to catch the child in the middle of a cut-back.
    const QString temporary = folder() + "/.events.log.tmp";
    // A current log just under the threshold: the child's first records cut it back, and
    // its preparation writes nothing.
    put("schema.version", "3");
    QByteArray filled;
    const QByteArray line = R"({"at":"2024-05-01T10:00:00.000Z","event":"runtime.failure"})"
                            "\n";
    while (std::size_t(filled.size() + line.size()) <= LocalDiagnosticService::kCutThreshold) filled += line;
    put("events.log", filled);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        // The child inherits this environment plus the scoped app data path and the marker, so it
        // writes into this test's folder.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kLocalAppDataVariable, scope.path());
        environment.insert(kChildVariable, "1");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The same test binary runs only the child test, with disabled tests allowed.
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=DiagnosticsCutBackChild.*", "--gtest_also_run_disabled_tests"});
        ASSERT_TRUE(child.waitForStarted());
        // A tight look rather than a timer: the file may exist for a few microseconds only.
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        bool cutting = false;
        while (!cutting && child.state() == QProcess::Running && std::chrono::steady_clock::now() < giveUp)
            cutting = QFileInfo::exists(temporary);
        // The direct SIGKILL is sent the moment the temporary file is seen, leaving the cut-back
        // no chance to finish or clean up.
        if (cutting) ::kill(pid_t(child.processId()), SIGKILL);
        child.kill();
        child.waitForFinished();
        ASSERT_TRUE(cutting) << "no cut-back seen";

        // The old log (each round may add a record before its cut-back is killed) or the
        // cut one.
        const QByteArray log = file("events.log");
        ASSERT_FALSE(log.isEmpty());
        ASSERT_TRUE(log.endsWith('\n'));
        // The slack allows for the few records added across rounds on top of the old log.
        EXPECT_LE(std::size_t(log.size()), LocalDiagnosticService::kCutThreshold + 1000);
        for (const QByteArray& line : log.chopped(1).split('\n'))
            ASSERT_TRUE(LocalDiagnosticService::readRecord(line.toStdString())) << line.toStdString();
        // A temporary file left by the kill is simply replaced by the next cut-back.
        QFile::remove(temporary);
    }
    // The parent's own service can still record and report after the killed cut-backs.
    runSync(service.record("runtime.failure"));
    EXPECT_NE(runSync(service.recentErrors()).find("runtime.failure"), std::string::npos);
}

// An empty local app data variable leaves the service unprepared: record swallows the failure and
// the report gives kUnavailable. Once the variable names a directory, the next record prepares the
// folder and succeeds.
TEST(DiagnosticsLocationTest, UnavailableLocationIsSwallowedAndRetried) {
    LocalAppDataScope scope;
    LocalDiagnosticService service([] { return kAt; });
    qputenv(kLocalAppDataVariable, "");
    runSync(service.record("runtime.failure"));
    EXPECT_FALSE(service.initialized());
    EXPECT_EQ(runSync(service.recentErrors()), LocalDiagnosticService::kUnavailable);

    qputenv(kLocalAppDataVariable, scope.path().toUtf8());
    runSync(service.record("runtime.failure"));
    EXPECT_TRUE(service.initialized());
    EXPECT_EQ(runSync(service.recentErrors()),
              R"({"at":"2024-05-01T10:00:00.000Z","event":"runtime.failure"})");
}

}  // namespace
}  // namespace orvanel
