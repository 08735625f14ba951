// System-proxy mode end to end over the real Win32 code: the host's capture, held by a
// driver process, starts the stand-in core from a laid-out runtime\xray.exe in a job and the
// real executable as its watchdog, and points the prefix's Internet settings at the core.
// Traffic to a local origin goes through both of the core's ports; then the user's own
// values must come back, whether the host disconnects or is killed while connected.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/os/executable_path.h"
#include "host/os/win32/handle.h"
#include "host/os/win32/tests/internet_settings_test.h"
#include "host/os/win32/text.h"
#include "tools/standin_core/platform.h"

namespace orvanel::host {
namespace {

namespace fs = std::filesystem;
using os::win32::UniqueHandle;
using standin::Socket;
using wine_testing::ProxyState;

// Milliseconds to wait for each process to end before treating it as still running.
constexpr DWORD kEndWait = 20'000;

// An HTTP origin on 127.0.0.1 that answers each request with "hello" and keeps the request's
// head.
class HelloOrigin {
public:
    HelloOrigin() {
        std::string error;
        // Port 0 lets the system choose a free port, read back with localPort before the serving
        // thread starts.
        _server = Socket::listenOn("127.0.0.1", 0, error);
        EXPECT_TRUE(_server) << error;
        _port = _server.localPort();
        _thread = std::thread([this] { _serve(); });
    }
    ~HelloOrigin() {
        // The flag is set before the waking connection, so _serve sees it as soon as accept
        // returns and exits without serving that connection.
        _stopping = true;
        // Wakes the accept.
        Socket::connectTo("127.0.0.1", _port);
        _thread.join();
    }

    std::uint16_t port() const { return _port; }
    std::vector<std::string> heads() {
        std::lock_guard lock(_mutex);
        return _heads;
    }

private:
    // Reads until the blank line ending the head or until the client stops sending; whatever head
    // arrived is recorded. A failed accept with no stop requested just retries.
    void _serve() {
        for (;;) {
            auto client = _server.accept();
            if (_stopping) return;
            if (!client) continue;
            std::string head;
            char chunk[4096];
            long count = 0;
            while (head.find("\r\n\r\n") == std::string::npos && (count = client.receive(chunk, sizeof chunk)) > 0)
                head.append(chunk, static_cast<std::size_t>(count));
            {
                std::lock_guard lock(_mutex);
                _heads.push_back(head);
            }
            // Connection: close and a graceful close let the client read to end of stream.
            client.sendAll("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
            client.closeGracefully();
        }
    }

    Socket _server;
    std::uint16_t _port = 0;
    std::atomic<bool> _stopping{false};
    std::mutex _mutex;
    std::vector<std::string> _heads;
    std::thread _thread;
};

// Sends `request` to a loopback port and gives every byte received until the other side
// closes.
std::string ExchangeThrough(std::uint16_t port, const std::string& request) {
    // An unreachable port or a failed send yields an empty string, which the callers' starts_with
    // checks reject.
    auto socket = Socket::connectTo("127.0.0.1", port);
    if (!socket || !socket.sendAll(request)) return {};
    std::string received;
    char chunk[4096];
    for (long count = 0; (count = socket.receive(chunk, sizeof chunk)) > 0;)
        received.append(chunk, static_cast<std::size_t>(count));
    return received;
}

// The capture driver beside this test, with pipes for its standard input and output.
class CaptureDriver {
public:
    explicit CaptureDriver(const fs::path& layout) {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE childInput = nullptr;
        HANDLE input = nullptr;
        HANDLE output = nullptr;
        HANDLE childOutput = nullptr;
        // Both pipes are inheritable so the driver can take the child ends as its standard input
        // and output. The test's own ends are then made non-inheritable, so the driver holds only
        // the ends it uses.
        if (!::CreatePipe(&childInput, &input, &inheritable, 0) ||
            !::CreatePipe(&output, &childOutput, &inheritable, 0)) {
            ADD_FAILURE() << os::win32::FormatWindowsError(::GetLastError());
            return;
        }
        // These close the test's copies of the child ends when the constructor returns. Once the
        // driver ends, the output pipe then reports end of data and ReadLine returns.
        UniqueHandle childEnds[] = {UniqueHandle(childInput), UniqueHandle(childOutput)};
        _input.Reset(input);
        _output.Reset(output);
        ::SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);

        const auto executable =
            os::win32::Utf8ToWide(os::GetExecutableDirectory() + "\\host_proxy_capture_driver.exe");
        // Both paths are quoted because the temporary layout path may contain spaces.
        std::wstring commandLine = L"\"" + executable + L"\" \"" + layout.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childInput;
        startup.hStdOutput = childOutput;
        // Standard error is shared with the test, so the driver's usage or failure text appears in
        // the test log.
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION information{};
        // Inheriting handles passes the pipe ends; CREATE_NO_WINDOW keeps the driver from getting
        // a console window.
        if (!::CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                              nullptr, nullptr, &startup, &information)) {
            ADD_FAILURE() << os::win32::FormatWindowsError(::GetLastError());
            return;
        }
        ::CloseHandle(information.hThread);
        _process.Reset(information.hProcess);
    }
    ~CaptureDriver() {
        // A driver still running at destruction, for example after a failed assertion, is
        // terminated so it cannot outlive its case.
        if (_process && ::WaitForSingleObject(_process.Get(), 0) != WAIT_OBJECT_0)
            ::TerminateProcess(_process.Get(), 1);
    }

    HANDLE process() const { return _process.Get(); }

    // The next line it writes; what came before its end when it ends first.
    std::string ReadLine() {
        std::string line;
        char c = 0;
        DWORD count = 0;
        // Reads one byte at a time so nothing past the newline is consumed. Carriage returns are
        // dropped because std::endl in the driver's text-mode output becomes CRLF.
        while (::ReadFile(_output.Get(), &c, 1, &count, nullptr) && count == 1 && c != '\n') {
            if (c != '\r') line += c;
        }
        return line;
    }

    void WriteLine(const std::string& line) {
        const auto text = line + "\n";
        DWORD written = 0;
        EXPECT_TRUE(::WriteFile(_input.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    }

private:
    UniqueHandle _process;
    UniqueHandle _input;
    UniqueHandle _output;
};

UniqueHandle OpenForWaiting(std::uint32_t id) {
    // PROCESS_QUERY_LIMITED_INFORMATION allows GetExitCodeProcess later; an id already gone gives
    // a null handle, which callers assert on.
    return UniqueHandle(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
}

// The exit code once the process has ended, STILL_ACTIVE when it has not.
DWORD ExitCodeOnceEnded(HANDLE process) {
    DWORD code = STILL_ACTIVE;
    // A timed-out or failed wait leaves STILL_ACTIVE, so callers can tell it apart from a
    // completed exit.
    if (::WaitForSingleObject(process, kEndWait) == WAIT_OBJECT_0) ::GetExitCodeProcess(process, &code);
    return code;
}

// A copy of the executable (the watchdog the host starts) with the stand-in core as
// runtime\xray.exe beside it, where the host looks for its core.
class SystemProxyCaptureTest : public wine_testing::InternetSettingsTest {
protected:
    void SetUp() override {
        InternetSettingsTest::SetUp();
        ASSERT_TRUE(standin::startNetworking());
        _layout = fs::temp_directory_path() / ("orvanel-proxy-capture-" + std::to_string(::GetCurrentProcessId()));
        // The layout is wiped before copying because copy_file without options fails when the
        // target already exists.
        fs::remove_all(_layout);
        fs::create_directories(_layout / "runtime");
        fs::copy_file(wine_testing::WindowsPath(ORVANEL_EXECUTABLE), _layout / "Orvanel.exe");
        fs::copy_file(wine_testing::WindowsPath(ORVANEL_STANDIN_CORE), _layout / "runtime" / "xray.exe");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(_layout, ignored);
        InternetSettingsTest::TearDown();
    }

    fs::path _layout;
};

TEST_F(SystemProxyCaptureTest, TrafficGoesThroughTheCoreAndTheUsersValuesComeBackOnDisconnectAndAfterAKill) {
    struct Case {
        const char* name;
        bool killHost;
        ProxyState user;
    };
    // Each case starts from the user's ProxyState and must end with exactly that state. The first
    // ends the host with an orderly stop; the second kills the driver, leaving restoration to the
    // watchdog.
    const std::vector<Case> cases{
        {"disconnect, every value set",
         false,
         {{"ProxyEnable", os::RegistryDword(0)},
          {"ProxyServer", os::RegistryString("proxy.example:3128")},
          {"ProxyOverride", os::RegistryString("<local>;*.corp.example")},
          {"AutoConfigURL", os::RegistryString("http://wpad.example/proxy.pac")},
          {"AutoDetect", os::RegistryDword(1)}}},
        // The host writes AutoConfigURL and AutoDetect: absent before, they must be absent
        // after, not empty.
        {"host killed while connected, some values absent",
         true,
         {{"ProxyEnable", os::RegistryDword(1)},
          {"ProxyServer", os::RegistryString("socks=10.0.0.2:1080")},
          {"ProxyOverride", os::RegistryString("<local>")},
          {"AutoConfigURL", std::nullopt},
          {"AutoDetect", std::nullopt}}},
    };
    // One origin serves both cases, so its heads accumulate across them.
    HelloOrigin origin;
    const auto originAddress = "127.0.0.1:" + std::to_string(origin.port());
    // Builds an origin-form GET to send after a tunnel or SOCKS connection is set up.
    const auto get = [&](const std::string& path) {
        return "GET " + path + " HTTP/1.1\r\nHost: " + originAddress + "\r\n\r\n";
    };
    const std::string socksGreeting("\x05\x01\x00", 3);
    // The request ends with the origin's live port as two bytes, high byte first; for example port
    // 50000 gives 0xC3 then 0x50.
    const std::string socksToOrigin = std::string("\x05\x01\x00\x01\x7f\x00\x00\x01", 8) +
                                      static_cast<char>(origin.port() >> 8) + static_cast<char>(origin.port() & 0xFF);
    // The reply prefix is compared exactly, so the core's answers must match these 12 bytes.
    const std::string socksAccepted("\x05\x00\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The user's values are written before the driver starts so the host snapshots them.
        SetState(c.user);
        CaptureDriver driver(_layout);
        // On failure the line begins with failed, so the parse leaves word different from started
        // and the assertion shows the whole line.
        std::istringstream report(driver.ReadLine());
        std::string word;
        std::uint16_t httpPort = 0;
        std::uint16_t socksPort = 0;
        std::uint32_t coreId = 0;
        std::uint32_t watchdogId = 0;
        report >> word >> httpPort >> socksPort >> coreId >> watchdogId;
        ASSERT_EQ(word, "started") << report.str();
        // Handles are opened while both processes are known to run, so their ends can still be
        // checked once the ids are gone.
        auto core = OpenForWaiting(coreId);
        auto watchdog = OpenForWaiting(watchdogId);
        ASSERT_TRUE(core);
        ASSERT_TRUE(watchdog);

        auto captured = c.user;
        const auto http = "127.0.0.1:" + std::to_string(httpPort);
        captured["ProxyEnable"] = os::RegistryDword(1);
        captured["ProxyServer"] =
            os::RegistryString("http=" + http + ";https=" + http + ";socks=127.0.0.1:" + std::to_string(socksPort));
        captured["AutoConfigURL"] = os::RegistryString("");
        captured["AutoDetect"] = os::RegistryDword(0);
        EXPECT_EQ(State(), captured);
        EXPECT_TRUE(SnapshotExists());

        const auto absolute = ExchangeThrough(httpPort, "GET http://" + originAddress +
                                                            "/through-http HTTP/1.1\r\nHost: " + originAddress +
                                                            "\r\nProxy-Connection: keep-alive\r\n\r\n");
        EXPECT_TRUE(absolute.starts_with("HTTP/1.1 200 OK\r\n") && absolute.ends_with("hello")) << absolute;
        // CONNECT and the tunnelled GET go in one send; the reply must be the established line
        // followed by the origin's response.
        const auto tunnel = ExchangeThrough(
            httpPort, "CONNECT " + originAddress + " HTTP/1.1\r\nHost: " + originAddress + "\r\n\r\n" +
                          get("/through-connect"));
        EXPECT_TRUE(tunnel.starts_with("HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 200 OK\r\n") &&
                    tunnel.ends_with("hello"))
            << tunnel;
        // The greeting, connect request and GET are sent together without waiting for the replies
        // in between.
        const auto socks = ExchangeThrough(socksPort, socksGreeting + socksToOrigin + get("/through-socks"));
        EXPECT_TRUE(socks.starts_with(socksAccepted + "HTTP/1.1 200 OK\r\n") && socks.ends_with("hello"));

        if (c.killHost) {
            // Terminating gives the driver no chance to stop the capture.
            ASSERT_TRUE(::TerminateProcess(driver.process(), 9));
        } else {
            driver.WriteLine("stop");
            EXPECT_EQ(driver.ReadLine(), "stopped");
        }
        // Only STILL_ACTIVE, meaning a timeout, is rejected, since the driver's exit code is 9
        // when killed and 0 or 1 when stopped.
        EXPECT_NE(ExitCodeOnceEnded(driver.process()), static_cast<DWORD>(STILL_ACTIVE));
        EXPECT_NE(ExitCodeOnceEnded(core.Get()), static_cast<DWORD>(STILL_ACTIVE));
        // Ended by the host's stop, or done restoring after the kill.
        EXPECT_EQ(ExitCodeOnceEnded(watchdog.Get()), 0u);
        // The user's values must be back, with absent ones still absent, and the snapshot removed.
        EXPECT_EQ(State(), c.user);
        EXPECT_FALSE(SnapshotExists());
        // Neither port may still accept connections once the core has ended.
        EXPECT_FALSE(Socket::connectTo("127.0.0.1", httpPort));
        EXPECT_FALSE(Socket::connectTo("127.0.0.1", socksPort));
    }

    const auto heads = origin.heads();
    // Three requests per case over two cases; each exchange finishes before the next starts, so
    // they arrive in the order sent.
    ASSERT_EQ(heads.size(), 6u);
    for (std::size_t i = 0; i < heads.size(); i += 3) {
        EXPECT_TRUE(heads[i].starts_with("GET /through-http HTTP/1.1\r\n")) << heads[i];
        // The Via header is required only on the absolute-form request; the other two heads are
        // checked by their request line alone.
        EXPECT_NE(heads[i].find("\r\nVia: 1.1 orvanel-standin\r\n"), std::string::npos) << heads[i];
        EXPECT_TRUE(heads[i + 1].starts_with("GET /through-connect HTTP/1.1\r\n")) << heads[i + 1];
        EXPECT_TRUE(heads[i + 2].starts_with("GET /through-socks HTTP/1.1\r\n")) << heads[i + 2];
    }
}

}  // namespace
}  // namespace orvanel::host
