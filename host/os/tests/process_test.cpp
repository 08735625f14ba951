/*
 * Checks the process helper on Linux by launching a copied test child in different modes and
 * reading what it writes to report files. The child sits in a per-process temporary root, under a
 * directory whose name has a space, and its own file name has one too. TearDown then requires that
 * no child of the test process remains, running or zombie. The last test checks Windows
 * command-line quoting as pure text.
 */
#include "host/os/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvanel::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// True when the test process has no child at all, running or zombie.
bool NoChildrenLeft() {
    int status = 0;
    // waitpid fails with ECHILD only when no child exists at all; a running child gives 0, and a
    // zombie gives its pid and is reaped as a side effect.
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

// True once the process is gone or only a zombie waiting for its new parent.
bool ProcessEnded(pid_t pid) {
    // Polls every 10 ms for up to five seconds; false means the process still ran, not as a
    // zombie, at the end.
    for (auto waited = 0ms; waited < 5000ms; waited += 10ms) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!stat || !std::getline(stat, text)) return true;
        const auto close = text.rfind(')');
        // The state letter follows the last ')' and a space, because the name in parentheses may
        // itself hold ')' or spaces: in "42 (a) b) Z 1" the state sits at close+2.
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::uint64_t Checksum(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
    return hash;
}

// Gives empty text while the file does not exist yet, which the polling loop in the grandchild
// test relies on.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        _root = fs::temp_directory_path() / ("orvanel-process-" + std::to_string(::getpid()));
        fs::create_directories(_root / "dir with spaces");
        _child = _root / "dir with spaces" / "child helper";
        fs::copy_file(ORVANEL_PROCESS_TEST_CHILD, _child, fs::copy_options::overwrite_existing);
    }
    void TearDown() override {
        // SpawnContained and destruction must reap every child, so even one leftover zombie fails
        // the test.
        EXPECT_TRUE(NoChildrenLeft());
        fs::remove_all(_root);
    }

    ProcessLaunch Launch(std::vector<std::string> arguments, std::string input = "{}") const {
        ProcessLaunch launch;
        launch.executable = _child.string();
        launch.arguments = std::move(arguments);
        launch.input = std::move(input);
        return launch;
    }

    fs::path _root;
    fs::path _child;
};

TEST_F(ProcessTest, DeliversArgumentsAndTheWholeLargestInputWithoutAShell) {
    // Exactly the largest allowed input, of seeded random bytes including NULs, so any truncation
    // or text handling changes the size or the sum.
    std::string input(kMaxProcessInput, '\0');
    std::mt19937 random(7);
    for (auto& c : input) c = static_cast<char>(random());
    const auto report = _root / "report";
    // Shell characters and an empty argument come back verbatim only if no shell splits or expands
    // them.
    auto launch = Launch({"report", report.string(), "an argument; with $(spaces)", ""}, input);
    launch.workingDirectory = _root.string();

    // The owner's ignored SIGPIPE and blocked signals are not the program's.
    struct sigaction ignore {};
    // SIGPIPE is ignored and SIGUSR1 blocked only around the spawn, then restored, so the report's
    // default-signals line proves that the child reset what it inherited.
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousPipe {};
    ::sigaction(SIGPIPE, &ignore, &previousPipe);
    sigset_t usr1;
    ::sigemptyset(&usr1);
    ::sigaddset(&usr1, SIGUSR1);
    sigset_t previousMask;
    ::pthread_sigmask(SIG_BLOCK, &usr1, &previousMask);
    auto process = SpawnContained(launch);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGPIPE, &previousPipe, nullptr);
    ASSERT_TRUE(process->WaitForExit(10s));
    EXPECT_TRUE(process->HasExited());
    process.reset();

    // argv[0] is the copied executable's path; cwd is canonical because getcwd reports the
    // resolved path; the size line is kMaxProcessInput in digits, and group leader 1 means the
    // child leads its own process group.
    const auto expected = "arg:" + _child.string() + "\narg:report\narg:" + report.string() +
                          "\narg:an argument; with $(spaces)\narg:\ncwd:" + fs::canonical(_root).string() +
                          "\nsize:4194304\nsum:" + std::to_string(Checksum(input)) +
                          "\ngroup leader:1\ndefault signals:1\n";
    EXPECT_EQ(ReadFile(report), expected);
}

TEST_F(ProcessTest, RefusalsLeaveNoProcess) {
    struct Case {
        const char* name;
        ProcessLaunch launch;
    };
    // One byte over the limit; the report file "unused" must never appear, showing that no report
    // child got far enough to write.
    auto tooLarge = Launch({"report", (_root / "unused").string()}, std::string(kMaxProcessInput + 1, 'x'));
    auto missing = Launch({});
    missing.executable = (_root / "no such core").string();
    auto directory = Launch({});
    directory.executable = _root.string();
    auto badDirectory = Launch({"report", (_root / "unused").string()});
    badDirectory.workingDirectory = (_root / "missing").string();
    // Ends at once while its input is still being written.
    auto endsEarly = Launch({"exit"}, std::string(kMaxProcessInput, 'x'));
    // Never reads: the input cannot all fit in the pipe.
    auto stalls = Launch({"hang"}, std::string(kMaxProcessInput, 'x'));
    stalls.inputTimeout = 50ms;

    const std::vector<Case> cases{
        {"input above 4 MiB", tooLarge},    {"missing executable", missing},
        {"a directory", directory},         {"missing working directory", badDirectory},
        {"ends before reading", endsEarly}, {"never reads", stalls}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must throw ProcessStartError and leave no child, including the cases where a
        // child had already started and had to be killed and reaped.
        EXPECT_THROW(SpawnContained(c.launch), ProcessStartError);
        EXPECT_TRUE(NoChildrenLeft());
    }
    EXPECT_FALSE(fs::exists(_root / "unused"));
}

TEST_F(ProcessTest, KillEndsTheChildAndDestructionReapsIt) {
    auto process = SpawnContained(Launch({"hang"}));
    const auto pid = static_cast<pid_t>(process->Id());
    EXPECT_FALSE(process->WaitForExit(20ms));
    EXPECT_FALSE(process->HasExited());
    process->Kill();
    EXPECT_TRUE(process->WaitForExit(2s));
    // Known to have ended, yet still unreaped: its group stays reachable until destruction.
    EXPECT_EQ(::kill(pid, 0), 0);
    process.reset();
    EXPECT_EQ(::kill(pid, 0), -1);
}

TEST_F(ProcessTest, DestructionKillsEverythingTheChildStarted) {
    const auto report = _root / "grandchild";
    auto process = SpawnContained(Launch({"group", report.string()}));
    for (auto waited = 0ms; ReadFile(report).empty() && waited < 5s; waited += 5ms)
        std::this_thread::sleep_for(5ms);
    // The child had up to five seconds to write the grandchild's pid; stol throws if the file is
    // still empty.
    const auto grandchild = static_cast<pid_t>(std::stol(ReadFile(report)));
    ASSERT_GT(grandchild, 0);
    EXPECT_FALSE(process->HasExited());

    process.reset();
    // Destruction ends the grandchild as well; a zombie counts as ended because the grandchild's
    // parent died too, leaving it for its new parent.
    EXPECT_TRUE(ProcessEnded(grandchild));
}

// A child dies with the thread that started it, as a job closes with its owner: the
// spawner's thread ending (or the whole owner dying) takes its cores along.
TEST_F(ProcessTest, TheChildDiesWithTheThreadThatStartedIt) {
    std::unique_ptr<ContainedProcess> process;
    // The spawning thread ends right after the start.
    std::thread([&] { process = SpawnContained(Launch({"hang"})); }).join();
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(process->WaitForExit(5s));
}

// The child gets the owner's environment as it was when the start was prepared: the start
// hands the program a copy, since the owner's other threads may change theirs meanwhile.
TEST_F(ProcessTest, TheChildGetsTheOwnersEnvironment) {
    const auto report = _root / "variable";
    // Each start must see the value current at that start, not one captured earlier.
    for (const char* value : {"first", "changed since"}) {
        ::setenv("ORVANEL_PROCESS_TEST_VALUE", value, 1);
        auto process = SpawnContained(Launch({"variable", report.string(), "ORVANEL_PROCESS_TEST_VALUE"}));
        ASSERT_TRUE(process->WaitForExit(10s));
        EXPECT_EQ(ReadFile(report), value);
    }
    ::unsetenv("ORVANEL_PROCESS_TEST_VALUE");
    auto process = SpawnContained(Launch({"variable", report.string(), "ORVANEL_PROCESS_TEST_VALUE"}));
    ASSERT_TRUE(process->WaitForExit(10s));
    EXPECT_EQ(ReadFile(report), "(unset)");
}

TEST(WindowsCommandLineTest, QuotesTheExecutableAndOnlyTheArgumentsThatNeedIt) {
    // Arguments without spaces or quotes stay bare, even with a trailing backslash; the others are
    // quoted, with backslashes doubled before an inner quote or the closing quote, so two
    // backslashes then a quote become five backslashes then a quote.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"run", "-config=stdin:", "-format=json"},
         R"("C:\Program Files\Orvanel\runtime\xray.exe" run -config=stdin: -format=json)"},
        {{"two words"}, R"("C:\Program Files\Orvanel\runtime\xray.exe" "two words")"},
        {{""}, R"("C:\Program Files\Orvanel\runtime\xray.exe" "")"},
        {{R"(say "hi")"}, R"("C:\Program Files\Orvanel\runtime\xray.exe" "say \"hi\"")"},
        {{R"(C:\dir with space\)"}, R"("C:\Program Files\Orvanel\runtime\xray.exe" "C:\dir with space\\")"},
        {{R"(a\\"b)"}, R"("C:\Program Files\Orvanel\runtime\xray.exe" "a\\\\\"b")"},
        {{R"(C:\plain\path\)"}, R"("C:\Program Files\Orvanel\runtime\xray.exe" C:\plain\path\)"},
    };
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(WindowsCommandLine(R"(C:\Program Files\Orvanel\runtime\xray.exe)", arguments), expected);
    }
}

}  // namespace
}  // namespace orvanel::os
