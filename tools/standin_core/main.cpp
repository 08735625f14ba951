// The stand-in core: takes the place of the Xray core in tests and the local demo and keeps
// its process contract. Started as "<path> run -config=stdin: -format=json", it reads one
// configuration document of at most 4 MiB from standard input up to its end, opens the
// loopback HTTP and SOCKS inbounds the document names and forwards what they receive
// directly to its destination, holding a bounded number of bytes per direction. A document
// it cannot use, or a port it cannot bind, ends it with a non-zero exit code and a message
// on standard error.
//
// ORVANEL_STANDIN_MODE chooses a behaviour for tests: "listen" (the default), "listen-late"
// (opens the inbounds after ORVANEL_STANDIN_DELAY_MS), "never-listen" (binds the inbounds'
// ports and never listens on them, so connections are refused), "exit-immediately"
// (before reading its input), "fail-to-start" (reads its input, then fails), "slow" (waits
// ORVANEL_STANDIN_DELAY_MS before each connection to a destination), "tun-up" (creates the
// TUN device the TUN inbound names, gives it the first gateway address and brings it up;
// needs CAP_NET_ADMIN; the device goes when the stand-in ends) and "tun-never" (reads a
// document with a TUN inbound and runs without ever raising the device). The delay defaults to
// 500 ms. ORVANEL_STANDIN_START_LOG names a file to which each start appends one line, so
// that tests can tell whether a core was started at all; once its inbounds are bound (or held)
// it writes "Orvanel stand-in core started" on standard output.
//
// The same source builds for Windows, where the wine tests lay it out as runtime\xray.exe;
// there "tun-up" fails. Each connection is served by threads of its own over blocking
// sockets.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/standin_core/http_proxy_session.h"
#include "tools/standin_core/platform.h"
#include "tools/standin_core/socks_session.h"
#include "tools/standin_core/standin_document.h"
#include "tools/standin_core/tun_device.h"

namespace {

using namespace orvanel::standin;
using namespace std::chrono_literals;

constexpr int kExitUsage = 2;
constexpr int kExitConfiguration = 23;
constexpr int kExitStart = 1;

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "stand-in core: %s\n", message.c_str());
    return code;
}

std::string environment(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

// The host never sends a larger document.
constexpr std::size_t kMaxDocumentBytes = 4'194'304;

// The whole of standard input, or nothing once it holds more than kMaxDocumentBytes: reading
// stops there.
std::optional<std::string> readStandardInput() {
    setBinaryStandardInput();
    std::string text;
    std::vector<char> chunk(65536);
    for (;;) {
        const auto count = std::fread(chunk.data(), 1, chunk.size(), stdin);
        text.append(chunk.data(), count);
        if (text.size() > kMaxDocumentBytes) return std::nullopt;
        if (count < chunk.size()) break;
    }
    return text;
}

std::chrono::milliseconds configuredDelay() {
    const auto text = environment("ORVANEL_STANDIN_DELAY_MS");
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return std::chrono::milliseconds(!text.empty() && *end == '\0' && value >= 0 ? value : 500);
}

[[noreturn]] void waitForever() {
    for (;;) std::this_thread::sleep_for(24h);
}

void acceptConnections(Socket server, InboundProtocol protocol, ForwardingOptions options) {
    for (;;) {
        auto client = server.accept();
        if (!client) {
            // Out of descriptors or memory for a moment: try again instead of spinning.
            std::this_thread::sleep_for(10ms);
            continue;
        }
        try {
            std::thread([client = std::move(client), protocol, options]() mutable {
                if (protocol == InboundProtocol::http) {
                    serveHttpProxyClient(std::move(client), options);
                } else {
                    serveSocksClient(std::move(client), options);
                }
            }).detach();
        } catch (const std::system_error&) {
            // No thread for it: the connection closes unserved.
        }
    }
}

// Binds every inbound's port, listening on it or, as a core that took its ports and never
// serves them, only holding it: then connections are refused, and no other process can take
// the port and answer in the core's place. Nothing (after a message) when one cannot be bound.
std::optional<std::vector<Socket>> bindInbounds(const StandinDocument& document, bool listening) {
    std::vector<Socket> sockets;
    for (const auto& inbound : document.inbounds) {
        std::string error;
        auto socket = listening ? Socket::listenOn(inbound.listen, inbound.port, error)
                                : Socket::bindOn(inbound.listen, inbound.port, error);
        if (!socket) {
            fail(kExitStart, std::string(listening ? "cannot listen on " : "cannot bind ") + inbound.listen + ":" +
                                 std::to_string(inbound.port) + ": " + error);
            return std::nullopt;
        }
        sockets.push_back(std::move(socket));
    }
    return sockets;
}

// Opens every inbound and serves each on a thread of its own; false (after a message) when
// one cannot be bound or served.
bool openInbounds(const StandinDocument& document, ForwardingOptions options) {
    auto servers = bindInbounds(document, true);
    if (!servers) return false;
    try {
        for (std::size_t i = 0; i < servers->size(); ++i)
            std::thread(acceptConnections, std::move((*servers)[i]), document.inbounds[i].protocol, options).detach();
    } catch (const std::system_error& error) {
        fail(kExitStart, std::string("cannot start serving: ") + error.what());
        return false;
    }
    return true;
}

// One line on standard output once the inbounds are bound, as the core writes when it has
// started.
void announceStarted() {
    std::fputs("Orvanel stand-in core started\n", stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv, argv + argc);
    if (arguments.size() != 4 || arguments[1] != "run" || arguments[2] != "-config=stdin:" ||
        arguments[3] != "-format=json") {
        return fail(kExitUsage, "usage: xray run -config=stdin: -format=json");
    }
    if (!startNetworking()) return fail(kExitStart, "cannot start the socket library");

    if (const auto log = environment("ORVANEL_STANDIN_START_LOG"); !log.empty())
        std::ofstream(log, std::ios::app) << currentProcessId() << "\n";

    const auto mode = environment("ORVANEL_STANDIN_MODE", "listen");
    const std::vector<std::string> modes{"listen",        "listen-late", "never-listen", "exit-immediately",
                                         "fail-to-start", "slow",        "tun-up",       "tun-never"};
    if (std::find(modes.begin(), modes.end(), mode) == modes.end())
        return fail(kExitUsage, "unknown mode \"" + mode + "\"");
    if (mode == "exit-immediately") return 0;

    const auto input = readStandardInput();
    if (!input) return fail(kExitConfiguration, "the configuration document is larger than 4 MiB");
    std::string error;
    const auto document = readStandinDocument(*input, error);
    if (!document) return fail(kExitConfiguration, error);
    if (mode == "fail-to-start") return fail(kExitStart, "told to fail");

    ForwardingOptions options;
    if (mode == "slow") options.upstreamDelay = configuredDelay();

    if (mode == "tun-up" || mode == "tun-never") {
        if (!document->tun) return fail(kExitConfiguration, "the configuration has no TUN inbound");
        TunDevice device;
        if (mode == "tun-up" && !device.open(document->tun->name, document->tun->gateway, error))
            return fail(kExitStart, error);
        waitForever();
    }

    if (mode == "never-listen") {
        const auto held = bindInbounds(*document, false);
        if (!held) return kExitStart;
        announceStarted();
        waitForever();
    }
    if (mode == "listen-late") std::this_thread::sleep_for(configuredDelay());
    if (!openInbounds(*document, options)) return kExitStart;
    announceStarted();
    waitForever();
}
