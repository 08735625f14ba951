/*
 * Tests the Win32 process launcher against a helper executable that is copied into a temporary
 * directory whose path has spaces and non-ASCII bytes. Each test builds a ProcessLaunch through
 * the fixture's Launch. It then starts it contained or detached and checks either what the helper
 * wrote to a report file or how the process ended. Ends waits on a handle the test opened by id,
 * so an end is seen even after the launcher's own object is gone. The fixture's directory is named
 * by the test process id and removed in TearDown.
 */
#include "host/os/process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/os/executable_path.h"
#include "host/os/win32/handle.h"

namespace orvanel::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using win32::UniqueHandle;

// Hashes byte by byte: each unsigned byte is XORed into the 64-bit state, then the state is
// multiplied with wraparound, so both content and order change the result; the helper's sum line
// must equal this value.
std::uint64_t Checksum(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
    return hash;
}

// Reads the whole file as raw bytes; a missing file gives an empty string, which the polling loop
// in the kill test treats as not written yet.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// In C++20 u8string yields char8_t bytes, so they are copied into a plain std::string to compare
// with the helper's UTF-8 report lines.
std::string Utf8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Waits on a handle of its own; a process that was already gone when opened counts as ended.
bool Ends(HANDLE process) {
    // The timeout is 10'000 ms; a timeout or a failed wait both count as not ended.
    return ::WaitForSingleObject(process, 10'000) == WAIT_OBJECT_0;
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent runs apart; the subdirectory name has spaces and escaped
        // non-ASCII bytes so quoting and wide-path conversion are both exercised.
        _root = fs::temp_directory_path() / ("orvanel-process-" + std::to_string(::GetCurrentProcessId()));
        fs::create_directories(_root / "dir with spaces \xE4\xB8\xAD");
        _child = _root / "dir with spaces \xE4\xB8\xAD" / "child helper.exe";
        // u8path is used because GetExecutableDirectory gives UTF-8; overwrite_existing replaces a
        // copy left by an earlier run with the same id.
        fs::copy_file(fs::u8path(GetExecutableDirectory()) / "host_win32_test_child.exe", _child,
                      fs::copy_options::overwrite_existing);
    }
    void TearDown() override {
        // The error_code overload keeps cleanup from throwing, for example while a file is still
        // in use.
        std::error_code ignored;
        fs::remove_all(_root, ignored);
    }

    // Input defaults to "{}" so tests that ignore it still send a payload; the executable is
    // always the copied helper.
    ProcessLaunch Launch(std::vector<std::string> arguments, std::string input = "{}") const {
        ProcessLaunch launch;
        launch.executable = Utf8(_child);
        launch.arguments = std::move(arguments);
        launch.input = std::move(input);
        return launch;
    }

    fs::path _root;
    fs::path _child;
};

TEST_F(ProcessTest, DeliversArgumentsAndTheWholeLargestInput) {
    std::string input(kMaxProcessInput, '\0');
    // A fixed seed makes the bytes repeatable while still including NULs and high bytes; the
    // checksum then proves every byte arrived in order.
    std::mt19937 random(7);
    for (auto& c : input) c = static_cast<char>(random());
    const auto report = _root / "report";
    // Quotes, shell metacharacters, an environment-variable pattern and an empty last argument
    // must all arrive verbatim, and the empty one must not be dropped.
    auto launch = Launch({"report", Utf8(report), "an argument; with \"quotes\" & %PATH%", ""}, input);
    launch.workingDirectory = Utf8(_root);

    auto process = SpawnContained(launch);
    ASSERT_TRUE(process->WaitForExit(20s));
    EXPECT_TRUE(process->HasExited());
    process.reset();

    // The helper reports every argument twice, as arg: and utf8: lines, with the executable path
    // only in the arg: list, then its working directory, input size and checksum; 4194304 is
    // hard-coded, so this passes only while kMaxProcessInput is 4 MiB.
    const auto expected =
        "arg:" + Utf8(_child) + "\narg:report\narg:" + Utf8(report) +
        "\narg:an argument; with \"quotes\" & %PATH%\narg:\nutf8:report\nutf8:" + Utf8(report) +
        "\nutf8:an argument; with \"quotes\" & %PATH%\nutf8:\ncwd:" + Utf8(_root) +
        "\nsize:4194304\nsum:" + std::to_string(Checksum(input)) + "\n";
    EXPECT_EQ(ReadFile(report), expected);
}

TEST_F(ProcessTest, RefusalsTellTheStageAndLeaveNoProcess) {
    struct Case {
        const char* name;
        ProcessLaunch launch;
        ProcessStartStage stage;
        bool notFound;
    };
    // One byte over the limit must be refused at the input stage before the helper can create its
    // report file.
    auto tooLarge = Launch({"report", Utf8(_root / "unused")}, std::string(kMaxProcessInput + 1, 'x'));
    auto missing = Launch({});
    // This is the only case expected to be classified as not found.
    missing.executable = Utf8(_root / "no such core.exe");
    auto directory = Launch({});
    // A directory as the executable fails at the start stage but is not reported as not found.
    directory.executable = Utf8(_root);
    auto badDirectory = Launch({"report", Utf8(_root / "unused")});
    // The working directory does not exist, so the process never runs and never writes the report.
    badDirectory.workingDirectory = Utf8(_root / "missing");
    // Ends at once while its input is still being written.
    auto endsEarly = Launch({"exit"}, std::string(kMaxProcessInput, 'x'));
    // Never reads: the input cannot all fit in the pipe.
    auto stalls = Launch({"hang"}, std::string(kMaxProcessInput, 'x'));
    // The short timeout makes the blocked write give up quickly instead of stalling the test.
    stalls.inputTimeout = 50ms;

    const std::vector<Case> cases{
        {"input above 4 MiB", tooLarge, ProcessStartStage::input, false},
        {"missing executable", missing, ProcessStartStage::start, true},
        {"a directory", directory, ProcessStartStage::start, false},
        {"missing working directory", badDirectory, ProcessStartStage::start, false},
        {"ends before reading", endsEarly, ProcessStartStage::input, false},
        {"never reads", stalls, ProcessStartStage::input, false},
    };
    // Every case must throw ProcessStartError; a returned process is a failure. Start-stage errors
    // must carry a non-ok status, while input-stage errors are not checked for one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            SpawnContained(c.launch);
            ADD_FAILURE() << "started";
        } catch (const ProcessStartError& error) {
            EXPECT_EQ(error.stage(), c.stage) << error.what();
            EXPECT_EQ(IsNotFound(error.status()), c.notFound) << error.what();
            if (error.stage() == ProcessStartStage::start) {
                EXPECT_FALSE(error.status().ok()) << error.what();
            }
        }
    }
    // No case may have got far enough for the helper to write its report.
    EXPECT_FALSE(fs::exists(_root / "unused"));
}

TEST_F(ProcessTest, KillAndDestructionEndTheChildAndEverythingItStarted) {
    auto process = SpawnContained(Launch({"hang"}));
    // An independent SYNCHRONIZE handle opened by id lets the end be observed without relying on
    // the process object.
    UniqueHandle child(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process->Id())));
    ASSERT_TRUE(child);
    // A 20 ms wait on a hanging child must time out and return false.
    EXPECT_FALSE(process->WaitForExit(20ms));
    EXPECT_FALSE(process->HasExited());
    process->Kill();
    EXPECT_TRUE(process->WaitForExit(10s));
    EXPECT_TRUE(Ends(child.Get()));

    const auto report = _root / "grandchild";
    // Assigning destroys the previous object first; the group helper starts a grandchild and
    // writes its id to the report.
    process = SpawnContained(Launch({"group", Utf8(report)}));
    // Polls every 5 ms for at most 10 s until the report holds the grandchild's id.
    for (auto waited = 0ms; ReadFile(report).empty() && waited < 10s; waited += 5ms)
        std::this_thread::sleep_for(5ms);
    const auto grandchildId = static_cast<DWORD>(std::stoul(ReadFile(report)));
    // The grandchild's handle is opened while it runs so its end can be waited on after the
    // container closes.
    UniqueHandle grandchild(::OpenProcess(SYNCHRONIZE, FALSE, grandchildId));
    ASSERT_TRUE(grandchild);
    child.Reset(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process->Id())));
    ASSERT_TRUE(child);
    EXPECT_FALSE(process->HasExited());

    // Closing the job ends the child and what it started, in the job with it.
    process.reset();
    EXPECT_TRUE(Ends(child.Get()));
    EXPECT_TRUE(Ends(grandchild.Get()));
}

// What a monitor waits on: handles duplicated from the contained child's own, which still
// name that child once its object and the first handle are gone.
TEST_F(ProcessTest, WaitHandlesOfAContainedChildOutliveItsObject) {
    auto process = SpawnContained(Launch({"hang"}));
    auto wait = process->WaitHandle();
    ASSERT_NE(wait, nullptr);
    // The duplicate is independent: both the original wait handle and the process object are
    // dropped next, and destroying the object ends the child, which the copy must still see.
    const auto copy = wait->Duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->WaitForExit(20ms));
    wait.reset();
    process.reset();
    EXPECT_TRUE(copy->WaitForExit(10s));
    EXPECT_TRUE(copy->HasExited());
}

TEST_F(ProcessTest, DetachedProcessOutlivesItsHandle) {
    // Starts true so the check passes only if CurrentProcessInJob writes false; the break-away
    // case below assumes the runner is outside any job.
    bool inJob = true;
    ASSERT_TRUE(CurrentProcessInJob(inJob).ok());
    EXPECT_FALSE(inJob);

    DetachedLaunch launch;
    launch.executable = Utf8(_child);
    launch.arguments = {"hang"};
    launch.workingDirectory = Utf8(_root);
    std::unique_ptr<DetachedProcess> detached;
    ASSERT_TRUE(SpawnDetached(launch, detached).ok());
    // PROCESS_TERMINATE is requested so the test can end the child itself once the detached object
    // is gone.
    UniqueHandle own(
        ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(detached->Id())));
    ASSERT_TRUE(own);
    EXPECT_TRUE(detached->IsRunning());
    detached.reset();
    // A zero-timeout poll; WAIT_TIMEOUT means the child still runs after its object was destroyed.
    EXPECT_EQ(::WaitForSingleObject(own.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ::TerminateProcess(own.Get(), 0);
    ASSERT_TRUE(Ends(own.Get()));

    // Asking to leave a job is harmless outside one.
    launch.breakAwayFromJob = true;
    ASSERT_TRUE(SpawnDetached(launch, detached).ok());
    EXPECT_TRUE(detached->IsRunning());
    detached->Terminate();
    EXPECT_TRUE(detached->WaitForExit(10s));
    EXPECT_FALSE(detached->IsRunning());

    // Orvanel.exe is never copied into _root, so SpawnDetached must report not found and leave the
    // pointer empty.
    launch.executable = Utf8(_root / "Orvanel.exe");
    const auto missing = SpawnDetached(launch, detached);
    EXPECT_TRUE(IsNotFound(missing)) << missing.code() << " " << missing.text();
    EXPECT_FALSE(detached);
}

TEST_F(ProcessTest, AJobThatForbidsBreakingAwayRefusesTheDetachedStart) {
    // A contained child sits in a job without the break-away permission, as a host started
    // by such a job would: asking to leave it is refused with access denied.
    const auto report = _root / "detach";
    // The detach helper tries a detached start with break-away from inside its contained job and
    // reports whether it is in a job and the error code.
    auto process = SpawnContained(Launch({"detach", Utf8(report)}));
    ASSERT_TRUE(process->WaitForExit(20s));
    EXPECT_EQ(ReadFile(report), "inJob:1\ncode:5\n");  // ERROR_ACCESS_DENIED
}

TEST_F(ProcessTest, WaitForProcessExitReturnsWhenTheProcessEndsOrAtOnceWhenItIsGone) {
    auto process = SpawnContained(Launch({"hang"}));
    // The id is saved so it can be waited on again after the object is released.
    const auto id = static_cast<std::uint32_t>(process->Id());
    // Killing after 20 ms makes WaitForProcessExit block first, then return on the exit.
    std::thread killer([&process] {
        std::this_thread::sleep_for(20ms);
        process->Kill();
    });
    WaitForProcessExit(id);
    killer.join();
    EXPECT_TRUE(process->HasExited());
    process.reset();
    // The process is gone now, so this call must return at once rather than block.
    WaitForProcessExit(id);
    EXPECT_EQ(CurrentProcessId(), ::GetCurrentProcessId());
}

}  // namespace
}  // namespace orvanel::os
