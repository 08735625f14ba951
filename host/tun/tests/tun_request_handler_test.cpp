/*
 * Tests the service's request handling by feeding scripted byte streams to HandleServiceRequest
 * and checking the bytes written back, how many bytes were read, and which calls reached a fake
 * target. Refusals come first: bad frames, oversized announcements and failed client checks get
 * the unauthorized answer before the payload is read. Then each command is checked: status, stop,
 * an unknown command, starts rejected by the document check, a truncated payload, and successful
 * or failing starts. VerifyPipeClient is tested separately against files on disk, for the peer's
 * process id and whether the client's image has the same bytes as the service's own.
 */
#include "host/tun/tun_request_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/config_generator/testing/longest_tun_node.h"
#include "core/config_generator/xray_documents.h"
#include "host/tun/tests/tun_test_support.h"
#include "host/tun/tun_frames.h"
#include "host/tun/tun_messages.h"

namespace orvanel::tun {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedConnection;

const std::string kGoldenRule = testing::ReadText(ORVANEL_TUN_GOLDEN_DIR "/tun_rule.json");

// Records each stop and start call in order, so tests can compare the exact sequence that reached
// the target.
class FakeTarget : public TunRequestTarget {
public:
    std::mutex& StateMutex() override { return mutex; }
    bool CoreRunning() override {
        // Expects the handler to already hold StateMutex whenever it asks whether the core runs.
        EXPECT_FALSE(mutex.try_lock());
        return running;
    }
    void StopCore() override {
        calls.push_back("stop");
        running = false;
    }
    // The logged line holds the client pid and the configuration's size, which the tests compare
    // against the payload they sent.
    TunStartResult StartCore(const std::string& configuration, std::uint32_t clientPid) override {
        calls.push_back("start " + std::to_string(clientPid) + " " + std::to_string(configuration.size()));
        // The running flag follows the scripted start result, so a failing start leaves the core
        // reported as stopped.
        running = startResult.ok;
        return startResult;
    }

    std::mutex mutex;
    bool running = false;
    TunStartResult startResult{true, {}};
    std::vector<std::string> calls;
};

struct Served {
    std::string response;
    std::size_t consumed = 0;
};

// The client check passes only when clientOk is set and the pid it is given is 42. Every test
// request therefore names pid 42, except the case that expects a refusal.
Served Serve(FakeTarget& target, const std::string& input, bool clientOk = true) {
    ScriptedConnection pipe(input);
    HandleServiceRequest(
        pipe, [clientOk](PipeConnection&, std::uint32_t pid) { return clientOk && pid == 42; }, target);
    return {pipe.written, pipe.consumed};
}

TEST(TunRequestHandlerTest, RefusalsBeforeThePayload) {
    const std::string unauthorized = EncodeResponse(false, false, kUnauthorized);
    FakeTarget target;
    target.running = true;
    struct Case {
        const char* name;
        std::string input;
        bool clientOk;
    };
    const std::vector<Case> cases = {
        {"no header", "NRT1", true},
        {"bad magic", testing::FromHex("4e525432 01000000 2a000000 00000000"), true},
        {"4,194,305 announced", testing::FromHex("4e525431 02000000 2a000000 01004000") + "xxxx", true},
        {"another process id", EncodeRequest(1, 43, ""), true},
        {"client check failed", EncodeRequest(2, 42, kGoldenRule), false},
    };
    for (const auto& c : cases) {
        const auto served = Serve(target, c.input, c.clientOk);
        EXPECT_EQ(served.response, unauthorized) << c.name;
        // None of these cases may read past the frame header, so a refused request never has its
        // payload consumed.
        EXPECT_LE(served.consumed, kTunHeaderSize) << c.name;
    }
    // The target is shared by all cases, and not one of them may reach a stop or start.
    EXPECT_TRUE(target.calls.empty());
}

TEST(TunRequestHandlerTest, CommandsAndTheirAnswers) {
    const std::string rejected(kRejectedByAllowlist);
    struct Case {
        const char* name;
        std::string input;
        bool runningBefore;
        std::string response;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"status idle", EncodeRequest(1, 42, ""), false, EncodeResponse(true, false, ""), {}},
        {"status running", EncodeRequest(1, 42, ""), true, EncodeResponse(true, true, ""), {}},
        {"stop without core", EncodeRequest(3, 42, ""), false, EncodeResponse(true, false, ""), {"stop"}},
        {"command 4", EncodeRequest(4, 42, ""), true, EncodeResponse(false, true, rejected), {}},
        {"start of 15 bytes",
         EncodeRequest(2, 42, std::string(15, 'x')),
         false,
         EncodeResponse(false, false, rejected),
         {}},
        {"start with an escaped listen",
         EncodeRequest(2, 42, kGoldenRule.substr(0, kGoldenRule.size() - 1) + R"(,"\u006cisten":1})"),
         true,
         EncodeResponse(false, true, rejected),
         {}},
        {"short payload",
         EncodeRequest(2, 42, kGoldenRule).substr(0, 16 + 20),
         false,
         EncodeResponse(false, false, kIncompleteRequest),
         {}},
        {"start",
         EncodeRequest(2, 42, kGoldenRule),
         false,
         EncodeResponse(true, true, ""),
         {"start 42 " + std::to_string(kGoldenRule.size())}},
    };
    for (const auto& c : cases) {
        FakeTarget target;
        target.running = c.runningBefore;
        EXPECT_EQ(Serve(target, c.input).response, c.response) << c.name;
        EXPECT_EQ(target.calls, c.calls) << c.name;
    }

    FakeTarget failing;
    failing.startResult = {false, "The privileged TUN Core failed to start."};
    // A failed start passes the target's own message through and reports the core as not running.
    EXPECT_EQ(Serve(failing, EncodeRequest(2, 42, kGoldenRule)).response,
              EncodeResponse(false, false, "The privileged TUN Core failed to start."));
}

// A start announcing more than the longest TUN document the application writes is answered at
// once with the document check's refusal, and its payload is never read; one of the longest
// document's size is read and started.
TEST(TunRequestHandlerTest, AStartPastTheCeilingIsRefusedUnread) {
    const std::string rejected(kRejectedByAllowlist);
    const std::string longest = xray::writeTunDocument(xray::Routing::rule, xray::testing::longestTunNode());
    const std::string pastTheCeiling(xray::kMaxTunDocumentSize + 1, ' ');
    // A header announcing the frame's largest payload, followed by fewer bytes.
    const std::string largestAnnounced =
        EncodeRequest(2, 42, "").substr(0, 12) + testing::FromHex("00004000") + pastTheCeiling;
    for (const bool running : {false, true}) {
        for (const auto& [name, input] : {std::pair("4 MiB announced", largestAnnounced),
                                          std::pair("one byte past the ceiling", EncodeRequest(2, 42, pastTheCeiling))}) {
            FakeTarget target;
            target.running = running;
            const auto served = Serve(target, input);
            // The refusal's running flag mirrors the target's state, which is why the loop runs
            // once for each state.
            EXPECT_EQ(served.response, EncodeResponse(false, running, rejected)) << name;
            EXPECT_EQ(served.consumed, kTunHeaderSize) << name;
            EXPECT_TRUE(target.calls.empty()) << name;
        }
    }
    FakeTarget target;
    const auto served = Serve(target, EncodeRequest(2, 42, longest));
    EXPECT_EQ(served.response, EncodeResponse(true, true, ""));
    EXPECT_EQ(served.consumed, kTunHeaderSize + longest.size());
    // The longest document written by writeTunDocument is exactly kMaxTunDocumentSize bytes, so
    // the ceiling itself is accepted and started.
    EXPECT_EQ(target.calls, std::vector<std::string>{"start 42 " + std::to_string(xray::kMaxTunDocumentSize)});
}

class VerifyPipeClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        _dir = fs::temp_directory_path() / ("orvanel-verify-" + std::to_string(::getpid()));
        fs::create_directories(_dir);
        // "own" and "same" have identical bytes, while "other" differs, so only "same" matches the
        // service's image.
        Write("own", "the service build");
        Write("same", "the service build");
        Write("other", "another build");
    }
    void TearDown() override { fs::remove_all(_dir); }

    void Write(const std::string& name, const std::string& content) {
        std::ofstream(_dir / name, std::ios::binary) << content;
    }
    bool Verify(std::optional<std::uint32_t> peer, std::uint32_t clientPid, const std::string& clientImage) {
        ScriptedConnection pipe("", peer);
        // An empty clientImage makes the resolver return an empty path, which is how a client
        // whose image can't be found is represented.
        PipeClientImages images{
            [&](std::uint32_t) { return clientImage.empty() ? fs::path() : _dir / clientImage; },
            [&] { return _dir / "own"; }};
        return VerifyPipeClient(pipe, clientPid, images);
    }

    fs::path _dir;
};

TEST_F(VerifyPipeClientTest, OnlyTheNamedProcessRunningTheSameBytes) {
    // The peer's id must equal the claimed pid, and the client's file must exist and match the
    // service's own file byte for byte.
    EXPECT_TRUE(Verify(42, 42, "same"));
    EXPECT_FALSE(Verify(42, 42, "other"));
    EXPECT_FALSE(Verify(42, 42, "missing"));
    EXPECT_FALSE(Verify(42, 42, ""));
    EXPECT_FALSE(Verify(41, 42, "same"));
    // With no peer id from the connection, the check fails even when the image matches.
    EXPECT_FALSE(Verify(std::nullopt, 42, "same"));
}

}  // namespace
}  // namespace orvanel::tun
