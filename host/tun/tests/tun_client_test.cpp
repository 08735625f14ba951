/*
 * Drives TunServiceClient through a scripted transport that stands in for the pipe, the service
 * manager and the clock. Each Call pairs a fresh FakeTransport with a client. A test sets the
 * transport's fields, runs one call, then reads back the recorded open waits, the exchange limits,
 * the bytes written and the result's fields. The clock moves only when the client pauses, so retry
 * timing can be checked to the millisecond. The cases cover how answers are read, the server
 * process check, retry and exchange bounds, when the service manager is asked, and the connect,
 * disconnect and status wrappers.
 */
#include "host/tun/tun_client.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/tun/tests/tun_test_support.h"
#include "host/tun/tun_messages.h"

namespace orvanel::tun {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedConnection;

// Opens scripted connections after a number of "no instance" answers, on a fake clock.
class FakeTransport : public TunPipeTransport {
public:
    // Records each attempt's arguments before deciding, so a test can count the attempts and see
    // the wait shrink; absent answers come first, then a set failure status, and only then a
    // connection.
    PipeOpenResult Open(std::chrono::milliseconds instanceWait,
                        std::chrono::milliseconds exchangeLimit) override {
        waits.push_back(instanceWait);
        limits.push_back(exchangeLimit);
        if (absentAttempts > 0) {
            --absentAttempts;
            return {PipeOpenStatus::noInstance, nullptr};
        }
        if (status != PipeOpenStatus::opened) return {status, nullptr};
        auto connection = std::make_unique<ScriptedConnection>(response, serverPid);
        connection->writeLimit = writeLimit;
        // Cleared on each successful open, so written holds only the latest call's request, which
        // lets one transport serve several calls in a test.
        written.clear();
        connection->writeLog = &written;
        return {PipeOpenStatus::opened, std::move(connection)};
    }
    // The tests show that a call fails without writing anything when this and serverPid differ or
    // either one is empty.
    std::optional<std::uint32_t> ServiceProcessId() override { return servicePid; }
    // Counted so that a test can show the client asks the manager only when no answer came.
    bool ServiceStopped() override {
        ++stoppedQueries;
        return stopped;
    }
    std::chrono::steady_clock::time_point Now() override { return now; }
    // Advances the clock instead of sleeping: with absentAttempts at 3 and a 5000 ms wait, the
    // client's 50 ms pauses make the next waits 4950, 4900 and 4850 ms.
    void Pause(std::chrono::milliseconds duration) override { now += duration; }

    // Number of leading opens that report no instance; 1000 outlasts every wait used here.
    int absentAttempts = 0;
    PipeOpenStatus status = PipeOpenStatus::opened;
    std::string response;
    std::optional<std::uint32_t> serverPid = 900;
    std::optional<std::uint32_t> servicePid = 900;
    // When set, the scripted connection takes only this many request bytes, which breaks a request
    // off partway.
    std::optional<std::size_t> writeLimit;
    bool stopped = false;
    int stoppedQueries = 0;
    std::chrono::steady_clock::time_point now{};
    std::vector<std::chrono::milliseconds> waits, limits;
    std::string written;
};

struct Call {
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    // Declared after transport, so the shared transport already exists when the client is built
    // from it.
    TunServiceClient client{transport};

    TunCallResult Run(std::uint32_t command = 1, std::string payload = "") {
        // Client pid 77 is fixed, and it appears in the encoded request that the tests compare
        // against.
        auto result = client.CallTunService(command, payload, 77);
        return result;
    }
};

TEST(TunClientTest, ResponsesAndTheirReading) {
    struct Case {
        const char* name;
        std::string response;
        TunCallResult expected;
        TunCallReach reach;
    };
    // Every unreadable answer, whether wrong magic, too long, cut short or silent, yields this one
    // message with reach lost.
    const std::string invalid(kInvalidResponse);
    const auto answered = TunCallReach::answered, lost = TunCallReach::lost, refused = TunCallReach::refused;
    const std::vector<Case> cases = {
        {"status running", EncodeResponse(true, true, ""), {true, true, ""}, answered},
        {"ok with a message not used", EncodeResponse(true, false, "ignored"), {true, false, ""}, answered},
        {"ok 0 with the service's message",
         EncodeResponse(false, true, "No."),
         {false, true, "No."},
         answered},
        // Refusals made before the service looks at its core: their running flag tells nothing.
        {"unauthorized",
         EncodeResponse(false, false, std::string(kUnauthorized)),
         {false, false, std::string(kUnauthorized)},
         refused},
        {"incomplete",
         EncodeResponse(false, false, std::string(kIncompleteRequest)),
         {false, false, std::string(kIncompleteRequest)},
         refused},
        {"bad magic", testing::FromHex("4e525430 01000000 00000000 00000000"), {false, false, invalid}, lost},
        {"message of 65,536 bytes",
         testing::FromHex("4e525431 00000000 00000000 00000100") + std::string(65'536, 'x'),
         {false, false, invalid},
         lost},
        {"short message",
         EncodeResponse(false, false, "Incomplete request.").substr(0, 20),
         {false, false, invalid},
         lost},
        {"short header", EncodeResponse(true, true, "").substr(0, 15), {false, false, invalid}, lost},
        {"silence until the deadline", "", {false, false, invalid}, lost},
    };
    for (const auto& c : cases) {
        Call call;
        call.transport->response = c.response;
        const auto result = call.Run();
        EXPECT_EQ(result.ok, c.expected.ok) << c.name;
        EXPECT_EQ(result.running, c.expected.running) << c.name;
        EXPECT_EQ(result.message, c.expected.message) << c.name;
        EXPECT_EQ(result.reach, c.reach) << c.name;
        // The full request is written in every case, so each failure here comes from reading the
        // answer, not from sending.
        EXPECT_EQ(call.transport->written, EncodeRequest(1, 77, "")) << c.name;
    }
}

TEST(TunClientTest, TheServerMustBeTheServicesProcess) {
    for (auto [server, service] :
         std::vector<std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>>{
             {901, 900}, {std::nullopt, 900}, {900, std::nullopt}}) {
        Call call;
        call.transport->response = EncodeResponse(true, true, "");
        call.transport->serverPid = server;
        call.transport->servicePid = service;
        // This payload must never reach a process other than the service's; an empty written shows
        // nothing was sent.
        const auto result = call.Run(2, "{\"secret\":1}");
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, kCouldNotConnect);
        EXPECT_TRUE(call.transport->written.empty());
    }
}

TEST(TunClientTest, WaitsForAnInstanceAndBoundsTheExchange) {
    // An absent pipe is tried again every 50 ms within the command's wait.
    Call call;
    call.transport->absentAttempts = 3;
    call.transport->response = EncodeResponse(true, false, "");
    EXPECT_TRUE(call.Run(3).ok);
    EXPECT_EQ(call.transport->waits,
              (std::vector<std::chrono::milliseconds>{5000ms, 4950ms, 4900ms, 4850ms}));
    EXPECT_EQ(call.transport->limits.back(), 10'000ms);

    Call absent;
    absent.transport->absentAttempts = 1000;
    const auto result = absent.Run(1);
    EXPECT_EQ(result.message, kServiceUnavailable);
    EXPECT_EQ(absent.transport->waits.size(), 21U);  // 0, 50, ..., 1000 ms
    // The exchange limit depends on the command: 2,000 ms for 1, 10,000 ms for 3 (above) and
    // 40,000 ms for 2 (below).
    EXPECT_EQ(absent.transport->limits.front(), 2'000ms);

    Call start;
    start.transport->response = EncodeResponse(true, true, "");
    EXPECT_TRUE(start.Run(2, "x").ok);
    EXPECT_EQ(start.transport->limits.front(), 40'000ms);

    for (auto [status, message] : {std::pair{PipeOpenStatus::unavailable, kServiceUnavailable},
                                   std::pair{PipeOpenStatus::failed, kCouldNotConnect}}) {
        Call refused;
        refused.transport->status = status;
        EXPECT_EQ(refused.Run().message, message);
        // Unavailable and failed opens are final: one attempt, no retry, each with its own
        // message.
        EXPECT_EQ(refused.transport->waits.size(), 1U);
    }
}

// Without an answer, only the service manager's word that the service is stopped says that no
// core runs; how far the request went says whether the service may have acted on it.
TEST(TunClientTest, AnUnansweredCallAsksWhetherTheServiceRuns) {
    struct Road {
        const char* name;
        std::function<void(FakeTransport&)> fault;
        TunCallReach reach;
    };
    // Faults before any byte is written give notSent; a request cut off after 7 bytes, or one with
    // no answer, gives lost, since the service may have read it.
    const std::vector<Road> roads = {
        {"no pipe", [](FakeTransport& t) { t.absentAttempts = 1000; }, TunCallReach::notSent},
        {"no free instance", [](FakeTransport& t) { t.status = PipeOpenStatus::unavailable; },
         TunCallReach::notSent},
        {"another server", [](FakeTransport& t) { t.serverPid = 901; }, TunCallReach::notSent},
        {"no service process", [](FakeTransport& t) { t.servicePid.reset(); }, TunCallReach::notSent},
        {"the request breaks off", [](FakeTransport& t) { t.writeLimit = 7; }, TunCallReach::lost},
        {"no answer", [](FakeTransport& t) { t.response.clear(); }, TunCallReach::lost},
    };
    for (const auto& road : roads) {
        // Both manager answers are tried for each fault, so serviceStopped must follow the manager
        // rather than the fault.
        for (const bool stopped : {false, true}) {
            Call call;
            call.transport->response = EncodeResponse(true, true, "");
            call.transport->stopped = stopped;
            road.fault(*call.transport);
            const auto result = call.Run(3);
            EXPECT_FALSE(result.ok) << road.name;
            EXPECT_EQ(result.reach, road.reach) << road.name;
            EXPECT_EQ(result.serviceStopped, stopped) << road.name;
        }
    }
    // An answer is the service's own word: the manager is not asked.
    Call call;
    call.transport->stopped = true;
    call.transport->response = EncodeResponse(false, false, std::string(kUnauthorized));
    EXPECT_FALSE(call.Run(3).serviceStopped);
    call.transport->response = EncodeResponse(true, false, "");
    EXPECT_FALSE(call.Run(3).serviceStopped);
    EXPECT_EQ(call.transport->stoppedQueries, 0);
}

TEST(TunClientTest, Wrappers) {
    Call call;
    call.transport->response = EncodeResponse(false, false, "The signed Xray/Wintun runtime is missing.");
    std::string message = "untouched";
    // Command 2 carries the caller's pid 5 and payload; on failure the service's message replaces
    // the caller's text.
    EXPECT_FALSE(call.client.TunConnect("{}", 5, message));
    EXPECT_EQ(message, "The signed Xray/Wintun runtime is missing.");
    EXPECT_EQ(call.transport->written, EncodeRequest(2, 5, "{}"));

    call.transport->response = EncodeResponse(true, false, "");
    message = "untouched";
    EXPECT_TRUE(call.client.TunDisconnect(message));
    // A success leaves the message argument as it was.
    EXPECT_EQ(message, "untouched");
    // Disconnect sends command 3 with this process's own pid and no payload.
    EXPECT_EQ(call.transport->written, EncodeRequest(3, CurrentProcessId(), ""));

    // The response is still the ok, not-running answer set above, so status reads false; true
    // needs both ok and running, as the last case shows.
    EXPECT_FALSE(call.client.IsTunRunning());
    call.transport->response = EncodeResponse(true, true, "");
    EXPECT_TRUE(call.client.IsTunRunning());
    call.transport->response = EncodeResponse(false, true, "x");
    EXPECT_FALSE(call.client.IsTunRunning());
}

}  // namespace
}  // namespace orvanel::tun
