// NativeHost over the real TUN pipe client and the real request handler: the service's loop
// runs on a thread of this process behind the Linux pipe, with a core that is only a flag.
// Every road on which a start fails must leave the host knowing about a core that may run.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/core/event_channel.h"
#include "engine/core/method_channel.h"
#include "host/core/native_host.h"
#include "host/core/tests/fake_host_system.h"
#include "host/os/tun_pipe.h"
#include "host/os/tun_sid.h"
#include "host/tun/system_tun_capture.h"
#include "host/tun/tun_client.h"
#include "host/tun/tun_messages.h"
#include "host/tun/tun_request_handler.h"

namespace orvanel::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engine::MethodReply;
using engine::Value;
using engine::ValueMap;

std::string ReadGolden(const char* name) {
    std::string text;
    if (FILE* file = std::fopen((std::string(ORVANEL_TUN_GOLDEN_DIR "/") + name).c_str(), "rb")) {
        char chunk[4096];
        std::size_t count = 0;
        while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, count);
        std::fclose(file);
    }
    return text;
}

constexpr char kProxyDocument[] =
    "{\"inbounds\":[{\"tag\":\"system-http-in\",\"port\":27890},{\"tag\":\"system-socks-in\",\"port\":27891}]"
    "}";

// The service's state reduced to whether a core runs.
class FlagCore final : public tun::TunRequestTarget {
public:
    std::mutex& StateMutex() override { return _mutex; }
    bool CoreRunning() override { return running; }
    void StopCore() override {
        ++stops;
        if (!stopsStall) running = false;
    }
    tun::TunStartResult StartCore(const std::string&, std::uint32_t) override {
        ++starts;
        running = !startsFail;
        return {!startsFail, startsFail ? "The privileged TUN Core failed to start." : ""};
    }
    std::atomic<bool> running{false};
    std::atomic<int> starts{0}, stops{0};
    // A stop that hangs in the service: the core runs on.
    std::atomic<bool> stopsStall{false};
    std::atomic<bool> startsFail{false};

private:
    std::mutex _mutex;
};

// The service's end of one connection, whose answer is lost while `lose` is set: the
// service acts on the request and the client sees the connection close.
class AnswerLosingConnection final : public os::PipeConnection {
public:
    AnswerLosingConnection(os::PipeConnection& inner, bool lose) : _inner(inner), _lose(lose) {}
    std::size_t Read(std::uint8_t* buffer, std::size_t count) override { return _inner.Read(buffer, count); }
    std::size_t Write(const std::uint8_t* data, std::size_t count) override {
        return _lose ? 0 : _inner.Write(data, count);
    }
    std::optional<std::uint32_t> PeerProcessId() override { return _inner.PeerProcessId(); }
    void RenewDeadline() override { _inner.RenewDeadline(); }

private:
    os::PipeConnection& _inner;
    bool _lose;
};

// The service's accept loop, serving one request at a time as the real one does.
class PipeService {
public:
    explicit PipeService(const std::string& runDirectory) {
        os::TunPipeServerOptions options{[] { return os::TunSidOfUid(::geteuid()); }, runDirectory};
        status = os::CreateTunPipeServer(options, _server);
        if (!status.ok()) return;
        _thread = std::thread([this] {
            const tun::PipeClientImages images{
                [](std::uint32_t pid) { return fs::path("/proc") / std::to_string(pid) / "exe"; },
                [] { return fs::path("/proc/self/exe"); }};
            const tun::PipeClientVerifier verify = [this, &images](tun::PipeConnection& pipe,
                                                                   std::uint32_t pid) {
                return !clientsRefused && tun::VerifyPipeClient(pipe, pid, images);
            };
            while (auto connection = _server->Accept(_stop, 5s)) {
                AnswerLosingConnection served(*connection, answersLost);
                tun::HandleServiceRequest(served, verify, core);
            }
        });
    }
    ~PipeService() {
        _stop.Set();
        if (_thread.joinable()) _thread.join();
    }

    os::OsStatus status;
    FlagCore core;
    std::atomic<bool> answersLost{false};
    // The service refuses every client as not its own executable.
    std::atomic<bool> clientsRefused{false};

private:
    os::StopEvent _stop;
    std::unique_ptr<os::TunPipeServer> _server;
    std::thread _thread;
};

// The system's pipe, where a call waits generously for a free instance (a loaded machine may
// be slow to bring the service back to its accept) except while `shortWaits` is set: a road
// that holds or removes the pipe then fails its call at once.
class WaitCuttingTransport final : public tun::TunPipeTransport {
public:
    explicit WaitCuttingTransport(std::shared_ptr<tun::TunPipeTransport> inner) : _inner(std::move(inner)) {}
    tun::PipeOpenResult Open(std::chrono::milliseconds instanceWait,
                             std::chrono::milliseconds exchangeLimit) override {
        if (!shortWaits) return _inner->Open(instanceWait, exchangeLimit);
        auto opened = _inner->Open(std::min<std::chrono::milliseconds>(instanceWait, 100ms), exchangeLimit);
        // An absent pipe is not waited for either.
        if (opened.status == tun::PipeOpenStatus::noInstance)
            opened.status = tun::PipeOpenStatus::unavailable;
        return opened;
    }
    std::optional<std::uint32_t> ServiceProcessId() override { return _inner->ServiceProcessId(); }
    bool ServiceStopped() override { return _inner->ServiceStopped(); }

    std::atomic<bool> shortWaits{false};

private:
    std::shared_ptr<tun::TunPipeTransport> _inner;
};

// A client that takes the pipe's one instance and says nothing until it is closed; meanwhile
// the host's calls give up waiting for an instance at once.
class SilentClient {
public:
    SilentClient(const std::string& runDirectory, std::atomic<bool>& shortWaits) : _shortWaits(shortWaits) {
        _shortWaits = true;
        _fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s.sock", runDirectory.c_str(),
                      os::kTunPipeName);
        char grant = 0;
        held = ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::recv(_fd, &grant, 1, 0) == 1;
    }
    ~SilentClient() {
        ::close(_fd);
        _shortWaits = false;
    }
    bool held = false;

private:
    std::atomic<bool>& _shortWaits;
    int _fd = -1;
};

class NativeHostTunTest : public ::testing::Test {
protected:
    NativeHostTunTest() {
        // Short: the pipe is a socket under it, and a socket path has room for 107 bytes only.
        _root = fs::temp_directory_path() /
                ("oht-" + std::to_string(::getpid()) + "-" + std::to_string(++_rootsMade));
        fs::remove_all(_root);
        fs::create_directories(_root);
        runDirectory = (_root / "run").string();
        system.processId = tun::CurrentProcessId();
        timings.readinessDeadline = 20ms;
        // Every wait generous: the service checks each client by hashing this test's binary.
        tun::TunClientTimings clientTimings;
        clientTimings.statusInstanceWait = clientTimings.commandInstanceWait = 10s;
        clientTimings.statusDeadline = clientTimings.stopDeadline = clientTimings.startDeadline = 30s;
        transport = std::make_shared<WaitCuttingTransport>(std::make_shared<tun::SystemTunPipeTransport>(
            runDirectory, [this]() -> std::optional<std::uint32_t> { return servicePid.load(); },
            [this] { return serviceStopped.load(); }));
        capture = std::make_unique<tun::SystemTunCapture>(tun::TunServiceClient(transport, clientTimings));
    }
    ~NativeHostTunTest() override {
        host.reset();
        fs::remove_all(_root);
    }

    void Start() {
        service = std::make_unique<PipeService>(runDirectory);
        // Thrown, not asserted: an assertion would end only this helper, and the test would
        // go on to use the host it never made.
        if (!service->status.ok()) throw std::runtime_error("no pipe service: " + service->status.text());
        host = std::make_unique<NativeHost>(dispatcher.host(), loop, system, HostPaths("/opt/orvanel"),
                                            timings, *capture);
        status.listen([this](const MethodReply& event) {
            log.push_back("event:" + (event.value.string() ? *event.value.string() : std::string("?")));
        });
        dispatcher.RunUntilIdle();
        log.clear();
    }
    // Sends a call, waits for its worker and delivers the completion; the reply.
    std::string Call(const std::string& method, const Value& arguments = {}) {
        std::string answer;
        vpn.invokeMethod(method, arguments, [&answer](const MethodReply& reply) {
            answer = reply.kind == MethodReply::Kind::success ? "ok" : "error:" + reply.error.message;
        });
        dispatcher.RunUntilIdle();
        wakes = loop.WaitForWakeAfter(wakes);
        host->HandleWindowMessage({os::kRunUiTasksMessage, 0, 0});
        dispatcher.RunUntilIdle();
        return answer;
    }
    static Value TunConnect(const std::string& document) {
        return ValueMap{{"runtimeConfiguration", document}, {"captureMode", "tun"}};
    }
    static Value ProxyConnect() {
        return ValueMap{{"runtimeConfiguration", std::string(kProxyDocument)},
                        {"captureMode", "systemProxy"}};
    }
    void Tick() {
        host->OnTimerTick();
        dispatcher.RunUntilIdle();
    }

    std::string runDirectory;
    std::atomic<std::uint32_t> servicePid{tun::CurrentProcessId()};
    // What the service manager says.
    std::atomic<bool> serviceStopped{false};
    HostTimings timings;
    testing::FakeHostSystem system;
    testing::FakeUiLoop loop;
    testing::ManualDispatcher dispatcher;
    engine::MethodChannel vpn{dispatcher.app(), kVpnChannel};
    engine::EventChannelListener status{dispatcher.app(), kVpnStatusChannel};
    std::shared_ptr<WaitCuttingTransport> transport;
    std::unique_ptr<tun::SystemTunCapture> capture;
    std::unique_ptr<PipeService> service;
    std::unique_ptr<NativeHost> host;
    std::vector<std::string> log;
    int wakes = 0;

private:
    inline static int _rootsMade = 0;
    fs::path _root;
};

TEST_F(NativeHostTunTest, AFailedStartKeepsTheRunningCoreForTheDisconnect) {
    const std::string good = ReadGolden("tun_rule.json");
    ASSERT_FALSE(good.empty());
    struct Road {
        const char* name;
        std::string document;
        std::function<std::unique_ptr<SilentClient>()> fault;
        std::string_view message;
    };
    const Road roads[] = {
        // The service answers "refused, still running" before it starts anything.
        {"allowlist refusal", ReadGolden("system_proxy_rule.json"), [] { return nullptr; },
         tun::kRejectedByAllowlist},
        // The client refuses a server that is not the service's process.
        {"server check", good,
         [this] {
             servicePid = tun::CurrentProcessId() + 1;
             return nullptr;
         },
         tun::kCouldNotConnect},
        // Another client holds the one instance for longer than the client waits.
        {"no free instance", good,
         [this] { return std::make_unique<SilentClient>(runDirectory, transport->shortWaits); },
         tun::kServiceUnavailable},
        // The service refuses the client before it looks at its core: its "not running" is no
        // report on the core.
        {"client refused", good,
         [this] {
             service->clientsRefused = true;
             return nullptr;
         },
         tun::kUnauthorized},
    };
    Start();
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        servicePid = tun::CurrentProcessId();
        ASSERT_EQ(Call("connect", TunConnect(good)), "ok");
        ASSERT_TRUE(service->core.running);
        const int starts = service->core.starts;
        {
            const auto held = road.fault();
            if (held) {
                ASSERT_TRUE(held->held);
            }
            EXPECT_EQ(Call("connect", TunConnect(road.document)), "error:" + std::string(road.message));
        }
        service->clientsRefused = false;
        EXPECT_EQ(service->core.starts, starts);
        EXPECT_TRUE(service->core.running);
        EXPECT_TRUE(host->flags().tunActive);
        EXPECT_FALSE(host->flags().connected);

        servicePid = tun::CurrentProcessId();
        const int stops = service->core.stops;
        EXPECT_EQ(Call("disconnect"), "ok");
        EXPECT_EQ(service->core.stops, stops + 1);
        EXPECT_FALSE(service->core.running);
        EXPECT_FALSE(host->flags().tunActive);
    }
}

TEST_F(NativeHostTunTest, ASilentClientDuringATickLeavesTheCoreToTheRepair) {
    Start();
    ASSERT_EQ(Call("connect", TunConnect(ReadGolden("tun_rule.json"))), "ok");
    log.clear();
    {
        SilentClient silent(runDirectory, transport->shortWaits);
        ASSERT_TRUE(silent.held);
        host->OnTimerTick();
        dispatcher.RunUntilIdle();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"event:error"}));
    EXPECT_FALSE(host->flags().connected);
    EXPECT_TRUE(host->flags().tunActive);
    EXPECT_TRUE(service->core.running);

    EXPECT_EQ(Call("repair"), "ok");
    EXPECT_EQ(service->core.stops, 1);
    EXPECT_FALSE(service->core.running);
    EXPECT_FALSE(host->flags().tunActive);

    // The service's own answer that nothing runs is what ends a session on a tick.
    ASSERT_EQ(Call("connect", TunConnect(ReadGolden("tun_rule.json"))), "ok");
    service->core.running = false;
    log.clear();
    host->OnTimerTick();
    dispatcher.RunUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"event:error"}));
    EXPECT_FALSE(host->flags().tunActive);
}

// The fault roads of a stop: the service takes it and never answers, or it cannot be reached.
struct StopFault {
    const char* name;
    std::string_view message;
    bool reachesTheService;
};
const StopFault kStopFaults[] = {
    {"the service takes the stop, its core runs on, no answer comes", tun::kInvalidResponse, true},
    {"another client holds the pipe", tun::kServiceUnavailable, false},
};

TEST_F(NativeHostTunTest, AStopThatFailsKeepsTheCoreForTheRepair) {
    Start();
    for (const auto& fault : kStopFaults) {
        SCOPED_TRACE(fault.name);
        ASSERT_EQ(Call("connect", TunConnect(ReadGolden("tun_rule.json"))), "ok");
        const int stops = service->core.stops;
        {
            std::unique_ptr<SilentClient> silent;
            if (fault.reachesTheService) {
                service->answersLost = true;
                service->core.stopsStall = true;
            } else {
                silent = std::make_unique<SilentClient>(runDirectory, transport->shortWaits);
                ASSERT_TRUE(silent->held);
            }
            // Sign-out's disconnect, then the repair that follows it: neither may forget a
            // core that still carries every connection.
            for (const char* method : {"disconnect", "repair"}) {
                log.clear();
                EXPECT_EQ(Call(method), "error:" + std::string(fault.message)) << method;
                EXPECT_EQ(log, (std::vector<std::string>{"event:disconnecting", "event:error"})) << method;
                EXPECT_TRUE(host->flags().tunActive) << method;
                EXPECT_FALSE(host->flags().connected) << method;
                EXPECT_TRUE(service->core.running) << method;
            }
            // Each of them asked the service again.
            EXPECT_EQ(service->core.stops, stops + (fault.reachesTheService ? 2 : 0));
            service->answersLost = false;
            service->core.stopsStall = false;
        }
        EXPECT_EQ(Call("repair"), "ok");
        EXPECT_FALSE(service->core.running);
        EXPECT_FALSE(host->flags().tunActive);
    }
}

TEST_F(NativeHostTunTest, ASystemProxyConnectWaitsForTheTunCoreToStop) {
    Start();
    ASSERT_EQ(Call("connect", TunConnect(ReadGolden("tun_rule.json"))), "ok");
    for (const auto& fault : kStopFaults) {
        SCOPED_TRACE(fault.name);
        std::unique_ptr<SilentClient> silent;
        if (fault.reachesTheService) {
            service->answersLost = true;
            service->core.stopsStall = true;
        } else {
            silent = std::make_unique<SilentClient>(runDirectory, transport->shortWaits);
            ASSERT_TRUE(silent->held);
        }
        EXPECT_EQ(Call("connect", ProxyConnect()), "error:" + std::string(fault.message));
        // No proxy beside a core that may capture everything; the core stays tracked.
        EXPECT_TRUE(system.coreLaunches.empty());
        EXPECT_TRUE(service->core.running);
        EXPECT_TRUE(host->flags().tunActive);
        service->answersLost = false;
        service->core.stopsStall = false;
    }
    EXPECT_EQ(Call("connect", ProxyConnect()), "ok");
    EXPECT_EQ(system.coreLaunches.size(), 1u);
    EXPECT_FALSE(service->core.running);
    EXPECT_FALSE(host->flags().tunActive);
    EXPECT_EQ(Call("disconnect"), "ok");
}

TEST_F(NativeHostTunTest, AStartWhoseAnswerIsLostIsTracked) {
    Start();
    for (const bool started : {true, false}) {
        SCOPED_TRACE(started ? "the core started" : "the core failed");
        service->core.startsFail = !started;
        service->answersLost = true;
        log.clear();
        EXPECT_EQ(Call("connect", TunConnect(ReadGolden("tun_rule.json"))),
                  "error:" + std::string(tun::kInvalidResponse));
        service->answersLost = false;
        EXPECT_EQ(service->core.running, started);
        // The host cannot tell: the core may run.
        EXPECT_TRUE(host->flags().tunActive);
        EXPECT_FALSE(host->flags().connected);

        // The tick asks, without an event for a connection that is already reported lost.
        log.clear();
        Tick();
        Tick();
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(host->flags().tunActive, started);

        const int stops = service->core.stops;
        EXPECT_EQ(Call("disconnect"), "ok");
        EXPECT_EQ(service->core.stops, stops + (started ? 1 : 0));
        EXPECT_FALSE(service->core.running);
        EXPECT_FALSE(host->flags().tunActive);
    }
}

TEST_F(NativeHostTunTest, AServiceThatIsNotRunningHasNoCoreToStop) {
    Start();
    ASSERT_EQ(Call("connect", TunConnect(ReadGolden("tun_rule.json"))), "ok");
    service.reset();
    transport->shortWaits = true;
    // Unreachable is not gone: the service may only be slow to start listening again.
    EXPECT_EQ(Call("repair"), "error:" + std::string(tun::kServiceUnavailable));
    EXPECT_TRUE(host->flags().tunActive);
    // The service manager says it is stopped: its core went with it.
    serviceStopped = true;
    EXPECT_EQ(Call("repair"), "ok");
    EXPECT_FALSE(host->flags().tunActive);
}

}  // namespace
}  // namespace orvanel::host
