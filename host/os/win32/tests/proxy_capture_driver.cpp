// Holds the host's real system-proxy capture for the wine tests, as the host's worker does,
// in a process of its own that a test can stop or kill:
//   host_proxy_capture_driver <layout directory>
// starts the capture with the layout's runtime\xray.exe as the core and its Orvanel.exe as
// the watchdog, writes one line to standard output, "started <http port> <socks port>
// <core id> <watchdog id>" or "failed <code>: <message>", then waits for a line on standard
// input, stops the capture and writes "stopped" or "failed: <message>".
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "core/config_generator/xray_contract.h"
#include "host/core/connection_flags.h"
#include "host/core/host_paths.h"
#include "host/core/host_system.h"
#include "host/core/host_timings.h"
#include "host/core/proxy_snapshot.h"
#include "host/core/system_proxy.h"
#include "host/os/win32/text.h"

namespace {

using namespace orvanel;
using namespace std::chrono_literals;

// The application's system-proxy document reduced to what the host and the core read: the
// two loopback inbounds with the port placeholders the host rewrites.
std::string SystemProxyDocument() {
    const auto inbound = [](std::string_view tag, int port, const char* protocol) {
        return "{\"tag\":\"" + std::string(tag) + "\",\"listen\":\"127.0.0.1\",\"port\":" + std::to_string(port) +
               ",\"protocol\":\"" + protocol + "\",\"settings\":{}}";
    };
    return "{\"log\":{\"loglevel\":\"warning\"},\"inbounds\":[" +
           inbound(xray::kSystemHttpInboundTag, xray::kHttpPortPlaceholder, "http") + "," +
           inbound(xray::kSystemSocksInboundTag, xray::kSocksPortPlaceholder, "socks") +
           "],\"outbounds\":[{\"tag\":\"direct\",\"protocol\":\"freedom\"}]}";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: host_proxy_capture_driver <layout directory>\n");
        return 2;
    }
    host::SystemHost system;
    host::HostTimings timings;
    timings.readinessPollPause = 10ms;
    host::ProxySnapshot snapshot(system, timings.snapshotLockWait);
    host::ConnectionFlags flags;
    host::SystemProxyCapture capture(system, host::HostPaths(os::win32::WideToUtf8(argv[1])), timings, snapshot,
                                     flags);

    const auto started = capture.StartSystemProxy(SystemProxyDocument());
    if (started.ok) {
        std::cout << "started " << capture.httpPort() << ' ' << capture.socksPort() << ' '
                  << capture.CoreProcessId() << ' ' << capture.WatchdogProcessId() << std::endl;
    } else {
        std::cout << "failed " << started.code << ": " << started.message << std::endl;
        return 1;
    }

    std::string line;
    std::getline(std::cin, line);
    const auto stopped = capture.StopSystemProxy();
    std::cout << (stopped.ok ? "stopped" : "failed: " + stopped.message) << std::endl;
    return stopped.ok ? 0 : 1;
}
