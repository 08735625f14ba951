// Runs NativeHost with the Linux backends, as the user-interface process will, from a
// laid-out copy of the host's directory (the core and the watchdog are found beside it).
// Test-only: the integration tests and the benchmark kill it to see the watchdog at work.
//
//   host_harness start              builds NativeHost (which restores a snapshot left
//                                   behind), prints "started <status>", runs until killed
//   host_harness connect <file>     then connects in system-proxy mode with the document in
//                                   <file> and prints "connected <http> <socks> <watchdog
//                                   pid> <core pid>" or "failed <code> <message>"
// Each line is flushed at once. The environment chooses the local application data.
#include <QCoreApplication>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/core/method_channel.h"
#include "engine/qt/in_process_channel_pair.h"
#include "host/core/native_host.h"
#include "host/os/ui_loop.h"

namespace {

using namespace orvanel;

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "start" && !(mode == "connect" && argc > 2)) {
        Say("usage: host_harness start | connect <document file>");
        return 2;
    }

    engine::InProcessChannelPair channels;
    host::SystemHost system;
    host::UnavailableTunCapture tun;
    host::NativeHost* native = nullptr;
    auto loop = os::CreateUiLoop([&native](const os::HostMessage& message) {
        if (native != nullptr) native->HandleWindowMessage(message);
    });
    host::NativeHost nativeHost(channels.host(), *loop, system, host::HostPaths::OfRunningExecutable(),
                                host::HostTimings{}, tun);
    native = &nativeHost;
    Say("started " + nativeHost.CurrentStatusText());

    engine::MethodChannel vpn(channels.application(), host::kVpnChannel);
    if (mode == "connect") {
        std::ifstream file(argv[2], std::ios::binary);
        const std::string document((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        vpn.invokeMethod(
            "connect", engine::ValueMap{{"runtimeConfiguration", document}, {"captureMode", "systemProxy"}},
            [&nativeHost](const engine::MethodReply& reply) {
                auto& proxy = nativeHost.systemProxy();
                if (reply.isSuccess()) {
                    Say("connected " + std::to_string(proxy.httpPort()) + " " +
                        std::to_string(proxy.socksPort()) + " " + std::to_string(proxy.WatchdogProcessId()) +
                        " " + std::to_string(proxy.CoreProcessId()));
                } else {
                    Say("failed " + reply.error.code + " " + reply.error.message);
                }
            });
    }
    return loop->Run();
}
