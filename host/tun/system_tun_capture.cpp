/*
 * Turns the pipe client's call results into the host's TUN outcomes. Start, stop and status each
 * make one service call: start sends the caller's process id, and the others send this process's
 * id. The outcome's core state tells the host what it may believe about the core afterwards.
 * Preparing the service runs the installation over a new system platform each time.
 */
#include "host/tun/system_tun_capture.h"

#include "host/tun/tun_install.h"

namespace orvanel::tun {
namespace {

host::TunOutcome Outcome(TunCallResult result) {
    host::TunOutcome outcome;
    outcome.ok = result.ok;
    outcome.message = std::move(result.message);
    switch (result.reach) {
        case TunCallReach::answered:
            outcome.core = result.running ? host::TunCoreState::running : host::TunCoreState::stopped;
            break;
        case TunCallReach::refused:
            outcome.core = host::TunCoreState::asBefore;
            break;
        case TunCallReach::notSent:
        case TunCallReach::lost:
            // Only an answer reports the core, and a refusal leaves it as before. An unsent call
            // also leaves it as before, while a lost one makes it unknown. A service manager
            // report that the service stopped overrides both and means no core runs.
            outcome.core = result.serviceStopped                ? host::TunCoreState::stopped
                           : result.reach == TunCallReach::lost ? host::TunCoreState::unknown
                                                                : host::TunCoreState::asBefore;
            break;
    }
    return outcome;
}

}  // namespace

bool SystemTunCapture::EnsureTunService(std::string& message) {
    return PrepareTask()(message);
}

std::function<bool(std::string&)> SystemTunCapture::PrepareTask() {
    return [](std::string& message) {
        const auto platform = SystemTunInstallPlatform();
        return tun::EnsureTunService(*platform, {}, message);
    };
}

host::TunOutcome SystemTunCapture::TunConnect(const std::string& configuration, std::uint32_t processId) {
    return Outcome(
        _client.CallTunService(static_cast<std::uint32_t>(TunCommand::start), configuration, processId));
}

host::TunOutcome SystemTunCapture::TunDisconnect() {
    return Outcome(
        _client.CallTunService(static_cast<std::uint32_t>(TunCommand::stop), {}, CurrentProcessId()));
}

host::TunOutcome SystemTunCapture::TunStatus() {
    return Outcome(
        _client.CallTunService(static_cast<std::uint32_t>(TunCommand::status), {}, CurrentProcessId()));
}

}  // namespace orvanel::tun
