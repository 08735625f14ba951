#include "host/tun/system_tun_capture.h"

#include "host/tun/tun_install.h"

namespace orvanel::tun {

bool SystemTunCapture::EnsureTunService(std::string& message) {
    return PrepareTask()(message);
}

std::function<bool(std::string&)> SystemTunCapture::PrepareTask() {
    return [](std::string& message) {
        const auto platform = SystemTunInstallPlatform();
        return tun::EnsureTunService(*platform, {}, message);
    };
}

bool SystemTunCapture::IsTunRunning(bool& running, std::string& message) {
    const auto result =
        _client.CallTunService(static_cast<std::uint32_t>(TunCommand::status), {}, CurrentProcessId());
    running = result.ok && result.running;
    if (!result.ok) message = result.message;
    return result.ok;
}

}  // namespace orvanel::tun
