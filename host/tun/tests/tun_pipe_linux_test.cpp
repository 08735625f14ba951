// The pipe's two Linux ends over a real socket: the service loop runs on a thread of the
// test process; clients are this process, this executable run again (the same binary), and
// a helper executable (another binary).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "host/os/tun_pipe.h"
#include "host/os/tun_sid.h"
#include "host/tun/tests/tun_test_support.h"
#include "host/tun/tun_client.h"
#include "host/tun/tun_messages.h"
#include "host/tun/tun_request_handler.h"

namespace orvanel::tun {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Its core never starts and never runs, so a status call reports running=0; each disconnect
// increments stops.
class CountingTarget : public TunRequestTarget {
public:
    std::mutex& StateMutex() override { return _mutex; }
    bool CoreRunning() override { return false; }
    void StopCore() override { ++stops; }
    TunStartResult StartCore(const std::string&, std::uint32_t) override { return {false, "no core here"}; }
    std::atomic<int> stops{0};

private:
    std::mutex _mutex;
};

// Lets the verifier find the client's executable and its own through /proc; the test below shows
// that a client from another binary is refused.
PipeClientImages ProcImages() {
    return {[](std::uint32_t pid) { return fs::path("/proc") / std::to_string(pid) / "exe"; },
            [] { return fs::path("/proc/self/exe"); }};
}

// The service's loop on a thread of this process.
class ServiceThread {
public:
    // The server is created on the calling thread, so status can be checked before any client
    // connects; if creation fails, no thread is started.
    ServiceThread(const std::string& runDirectory, std::chrono::milliseconds deadline) {
        // Only a client with the test's own effective user is allowed.
        os::TunPipeServerOptions options{[] { return os::TunSidOfUid(::geteuid()); }, runDirectory};
        status = os::CreateTunPipeServer(options, _server);
        if (!status.ok()) return;
        _thread = std::thread([this, deadline] {
            const auto images = ProcImages();
            const PipeClientVerifier verify = [&images](PipeConnection& pipe, std::uint32_t pid) {
                return VerifyPipeClient(pipe, pid, images);
            };
            // The deadline is passed to each Accept; the silent-client test shows that a
            // connection which sends nothing is let go after it. The loop ends when Accept returns
            // nothing, for example once stop is set.
            while (auto connection = _server->Accept(stop, deadline)) {
                HandleServiceRequest(*connection, verify, target);
                ++served;
            }
        });
    }
    ~ServiceThread() {
        // Stop has to be set before the join, or the loop would keep accepting and the join would
        // never return.
        stop.Set();
        if (_thread.joinable()) _thread.join();
    }
    // Call only after setting stop; once joined, the thread is no longer joinable, so the
    // destructor skips its own join.
    void Join() { _thread.join(); }

    os::OsStatus status;
    os::StopEvent stop;
    CountingTarget target;
    std::atomic<int> served{0};

private:
    std::unique_ptr<os::TunPipeServer> _server;
    std::thread _thread;
};

// The parent test looks for this exact line in the child's output, so the format must stay as it
// is.
std::string Describe(const TunCallResult& result) {
    return "RESULT ok=" + std::to_string(result.ok) + " running=" + std::to_string(result.running) +
           " message=" + result.message;
}

// Collects the command's standard output line by line; if popen fails, the result is an empty
// string.
std::string RunAndCapture(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
    ::pclose(pipe);
    return output;
}

// Connects without sending anything and returns -1 if the connection fails; the caller owns the
// descriptor.
int RawConnect(const std::string& runDirectory) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = runDirectory + "/Orvanel.Tun.v2.sock";
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class TunPipeLinuxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Short: the pipe is a socket under it, and a socket path has room for 107 bytes only.
        _root = fs::temp_directory_path() /
                ("otp-" + std::to_string(::getpid()) + "-" + std::to_string(++_rootsMade));
        fs::remove_all(_root);
        fs::create_directories(_root);
        runDirectory = (_root / "run").string();
    }
    void TearDown() override { fs::remove_all(_root); }

    // The service thread runs in this process, so by default the client expects the service's pid
    // to be its own.
    TunServiceClient Client(std::optional<std::uint32_t> servicePid = CurrentProcessId(),
                            TunClientTimings timings = {}) {
        auto transport =
            std::make_shared<SystemTunPipeTransport>(runDirectory, [servicePid] { return servicePid; });
        return TunServiceClient(transport, timings);
    }

    std::string runDirectory;

private:
    // Numbers each test's root, so tests in one process never share a directory.
    inline static int _rootsMade = 0;
    fs::path _root;
};

TEST_F(TunPipeLinuxTest, SameBinaryIsServedAnotherBinaryIsNot) {
    ServiceThread service(runDirectory, 5s);
    ASSERT_TRUE(service.status.ok()) << service.status.text();
    // Only the owner may read or write the socket.
    EXPECT_EQ(fs::status(runDirectory + "/Orvanel.Tun.v2.sock").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // This process: the very same executable.
    auto client = Client();
    std::string message;
    EXPECT_TRUE(client.TunDisconnect(message)) << message;
    EXPECT_EQ(service.target.stops, 1);

    // The run directory and service pid reach the child through the environment; the quotes keep
    // paths with spaces intact.
    const std::string environment = "ORVANEL_TUN_TEST_RUN_DIR='" + runDirectory +
                                    "' ORVANEL_TUN_TEST_SERVICE_PID=" + std::to_string(CurrentProcessId()) +
                                    " ";
    const std::string sameBinary =
        RunAndCapture(environment + "'" + fs::read_symlink("/proc/self/exe").string() +
                      "' --gtest_filter=TunPipeClientProcess.Status 2>&1");
    EXPECT_NE(sameBinary.find("RESULT ok=1 running=0 message=\n"), std::string::npos) << sameBinary;

    const std::string otherBinary = RunAndCapture(environment + "'" ORVANEL_TUN_PIPE_TEST_CLIENT "' 2>&1");
    EXPECT_NE(otherBinary.find("RESULT ok=0 running=0 message=Unauthorized or invalid service request."),
              std::string::npos)
        << otherBinary;
}

TEST_F(TunPipeLinuxTest, TheClientTrustsOnlyTheServicesProcess) {
    // A squatter listening where the service should be gets nothing, not even the header.
    fs::create_directories(runDirectory);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                  (runDirectory + "/Orvanel.Tun.v2.sock").c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    std::string received = "unset";
    std::thread squatter([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        ::send(peer, "G", 1, MSG_NOSIGNAL);
        received.clear();
        char buffer[64];
        ssize_t count = 0;
        while ((count = ::recv(peer, buffer, sizeof buffer, 0)) > 0) received.append(buffer, count);
        ::close(peer);
    });
    // The service's pid is set to another process, so the client must refuse the peer before
    // sending even the header.
    auto client = Client(CurrentProcessId() + 1);  // the service record names another process
    std::string message;
    EXPECT_FALSE(client.TunConnect(testing::ReadText(ORVANEL_TUN_GOLDEN_DIR "/tun_rule.json"),
                                   CurrentProcessId(), message));
    EXPECT_EQ(message, kCouldNotConnect);
    squatter.join();
    EXPECT_EQ(received, "");

    // And the service refuses to run beside it.
    ServiceThread service(runDirectory, 5s);
    EXPECT_FALSE(service.status.ok());
    ::close(listener);
}

TEST_F(TunPipeLinuxTest, ASilentClientEndsByDeadlineOrStop) {
    {
        ServiceThread service(runDirectory, 150ms);
        ASSERT_TRUE(service.status.ok()) << service.status.text();
        // With a 150 ms deadline this connection, which never sends, holds the server's only
        // instance for a while.
        const int silent = RawConnect(runDirectory);
        ASSERT_GE(silent, 0);
        // While the silent client holds the one instance, a status call finds none free.
        TunClientTimings quick;
        quick.statusInstanceWait = 50ms;
        EXPECT_FALSE(Client(CurrentProcessId(), quick).IsTunRunning());
        // After its deadline the service serves the next client.
        std::string message;
        EXPECT_TRUE(Client().TunDisconnect(message)) << message;
        ::close(silent);
    }
    {
        ServiceThread service(runDirectory, 60s);
        ASSERT_TRUE(service.status.ok()) << service.status.text();
        const int silent = RawConnect(runDirectory);
        char grant = 0;
        // Receiving the grant byte shows that the connection has been accepted and that the
        // service is now waiting for the request.
        ASSERT_EQ(::recv(silent, &grant, 1, 0), 1);
        const auto before = std::chrono::steady_clock::now();
        service.stop.Set();
        service.Join();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);  // not the request's 60 s
        // The silent connection counts as served once its handling ends, and no other connection
        // is accepted after the stop.
        EXPECT_EQ(service.served, 1);
        ::close(silent);
    }
    // The socket goes with the service; an absent pipe is "unavailable" after the wait.
    EXPECT_FALSE(fs::exists(runDirectory + "/Orvanel.Tun.v2.sock"));
    TunClientTimings quick;
    quick.statusInstanceWait = 120ms;
    std::string message;
    // Command 1 with an empty payload; since the socket is gone, the client gives up after the 120
    // ms instance wait.
    const auto result = Client(CurrentProcessId(), quick).CallTunService(1, {}, CurrentProcessId());
    EXPECT_EQ(result.message, kServiceUnavailable);
}

// Run by SameBinaryIsServedAnotherBinaryIsNot as another process of this executable.
TEST(TunPipeClientProcess, Status) {
    // Both variables are set only by SameBinaryIsServedAnotherBinaryIsNot, so in a normal run this
    // test skips.
    const char* runDirectory = std::getenv("ORVANEL_TUN_TEST_RUN_DIR");
    const char* servicePid = std::getenv("ORVANEL_TUN_TEST_SERVICE_PID");
    if (runDirectory == nullptr || servicePid == nullptr) GTEST_SKIP() << "only run by another test";
    const auto pid = static_cast<std::uint32_t>(std::strtoul(servicePid, nullptr, 10));
    TunServiceClient client(std::make_shared<SystemTunPipeTransport>(runDirectory, [pid] { return pid; }));
    // The parent process reads the printed result line from this process's standard output.
    std::printf("%s\n", Describe(client.CallTunService(1, {}, CurrentProcessId())).c_str());
}

}  // namespace
}  // namespace orvanel::tun
