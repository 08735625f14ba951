// Another executable than the service's: asks for the status and prints what it got.
#include <cstdio>
#include <cstdlib>

#include "host/tun/tun_client.h"

int main() {
    using namespace orvanel::tun;
    // Both variables must be set; if either is missing the program exits with code 2 before any
    // call.
    const char* runDirectory = std::getenv("ORVANEL_TUN_TEST_RUN_DIR");
    const char* servicePid = std::getenv("ORVANEL_TUN_TEST_SERVICE_PID");
    if (runDirectory == nullptr || servicePid == nullptr) return 2;
    const auto pid = static_cast<std::uint32_t>(std::strtoul(servicePid, nullptr, 10));
    // The transport uses the given run directory and reports the service's process id parsed from
    // the environment, captured by value in the lambda.
    TunServiceClient client(std::make_shared<SystemTunPipeTransport>(runDirectory, [pid] { return pid; }));
    // Command 1 with an empty payload asks for the status.
    const auto result = client.CallTunService(1, {}, CurrentProcessId());
    std::printf("RESULT ok=%d running=%d message=%s\n", result.ok ? 1 : 0, result.running ? 1 : 0,
                result.message.c_str());
    return 0;
}
