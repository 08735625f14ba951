#include "host/tun/tun_service_main.h"

#include <mutex>

namespace orvanel::tun {

std::string ReadAllowedTunSid(os::Registry& machine) {
    std::unique_ptr<os::RegistryKey> key;
    if (!machine.OpenKey(kOrvanelMachineKey, os::RegistryAccess::queryValues, key).ok()) return {};
    std::optional<os::RegistryValue> value;
    if (!key->QueryValue(kAllowedTunSidValue, value).ok() || !value || value->type != os::kRegSz) return {};
    constexpr std::size_t kBufferBytes = 512;
    const auto& data = value->data;
    if (data.size() > kBufferBytes) return {};
    std::string sid;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const unsigned unit = data[i] | (data[i + 1] << 8);
        if (unit == 0) return sid;
        // A SID is ASCII; anything else is not one.
        if (unit >= 0x80) return {};
        sid.push_back(static_cast<char>(unit));
    }
    return {};  // no terminator within the buffer
}

void TunServiceMain(const TunServiceSetup& setup) {
    os::StopEvent stop;
    std::mutex reporterMutex;
    std::unique_ptr<os::ServiceStatusReporter> reporter;
    const auto handler = [&](std::uint32_t control) {
        if (control != os::kServiceControlStop && control != os::kServiceControlShutdown) return;
        stop.Set();
        std::lock_guard lock(reporterMutex);
        if (reporter) reporter->Report(os::ServiceState::stopPending);
    };
    {
        std::unique_ptr<os::ServiceStatusReporter> registered;
        if (!os::RegisterServiceControlHandler(kTunServiceName, handler, registered).ok()) return;
        std::lock_guard lock(reporterMutex);
        reporter = std::move(registered);
    }
    const auto report = [&](os::ServiceState state) {
        std::lock_guard lock(reporterMutex);
        reporter->Report(state);
    };

    {
        TunServiceState state(setup.platform, setup.pins, setup.timings);
        std::unique_ptr<os::TunPipeServer> server;
        const bool serving = !setup.allowedSid().empty() &&
                             os::CreateTunPipeServer({setup.allowedSid, setup.runDirectory}, server).ok();
        if (serving) {
            // Only now: a status call right after the start must find the pipe.
            report(os::ServiceState::running);
            const PipeClientVerifier verify = [&setup](PipeConnection& pipe, std::uint32_t pid) {
                return VerifyPipeClient(pipe, pid, setup.images);
            };
            while (!stop.IsSet()) {
                auto connection = server->Accept(stop, setup.timings.requestDeadline);
                if (connection) {
                    HandleServiceRequest(*connection, verify, state);
                } else if (server->Failed()) {
                    break;
                }
            }
        }
        server.reset();
        // The state's end stops the core under its mutex and ends the monitors.
    }
    // Stopped is the last report: a control that arrives meanwhile finds no reporter. The
    // channel ends outside the lock, since ending it joins the thread that runs the handler,
    // which may be waiting for the lock.
    std::unique_ptr<os::ServiceStatusReporter> ended;
    {
        std::lock_guard lock(reporterMutex);
        reporter->Report(os::ServiceState::stopped);
        ended = std::move(reporter);
    }
}

int RunTunServiceDispatcher(const TunServiceSetup& setup) {
    return os::RunServiceDispatcher(kTunServiceName, [&setup] { TunServiceMain(setup); }).ok() ? 0 : 1;
}

}  // namespace orvanel::tun
