// A test stand-in for the Orvanel executable's TUN roles: "--orvanel-tun-service" runs the
// service as the product does; "--test-client <command> [<payload file>] [--hold]" makes one
// call as the host would, prints its result and, with --hold, lives until its standard input
// ends (so that a test decides when this client exits).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "host/tun/tun_client.h"
#include "host/tun/tun_service_main.h"

int main(int argc, char** argv) {
    using namespace orvanel::tun;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--orvanel-tun-service") == 0)
            return RunTunServiceDispatcher(SystemTunServiceSetup());
    }
    if (argc < 3 || std::strcmp(argv[1], "--test-client") != 0) return 2;
    std::string payload;
    if (argc >= 4 && std::strcmp(argv[3], "--hold") != 0) {
        std::ifstream file(argv[3], std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        payload = text.str();
    }
    auto client = SystemTunServiceClient();
    const auto result =
        client.CallTunService(static_cast<std::uint32_t>(std::stoul(argv[2])), payload, CurrentProcessId());
    std::printf("RESULT ok=%d running=%d message=%s\n", result.ok ? 1 : 0, result.running ? 1 : 0,
                result.message.c_str());
    std::fflush(stdout);
    if (std::strcmp(argv[argc - 1], "--hold") == 0) {
        while (std::fgetc(stdin) != EOF) {
        }
    }
    return 0;
}
