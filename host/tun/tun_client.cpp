#include "host/tun/tun_client.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/os/machine_paths.h"
#include "host/os/service_manager.h"
#include "host/tun/tun_messages.h"

namespace orvanel::tun {

std::uint32_t CurrentProcessId() {
#ifdef _WIN32
    return ::GetCurrentProcessId();
#else
    return static_cast<std::uint32_t>(::getpid());
#endif
}

void TunPipeTransport::Pause(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

PipeOpenResult SystemTunPipeTransport::Open(std::chrono::milliseconds instanceWait,
                                            std::chrono::milliseconds exchangeLimit) {
    PipeOpenResult result;
    result.status = os::OpenTunPipe(_runDirectory, instanceWait, exchangeLimit, result.connection);
    return result;
}

std::optional<std::uint32_t> QueryTunServiceProcessId() {
    std::unique_ptr<os::ServiceManager> manager;
    std::unique_ptr<os::ServiceHandle> service;
    os::ServiceStatusInfo status;
    if (!os::OpenServiceManager(false, manager).ok() ||
        !manager->OpenService("OrvanelTun", os::ServiceAccess::queryStatus, service).ok() ||
        !service->QueryStatus(status).ok() || status.processId == 0) {
        return std::nullopt;
    }
    return status.processId;
}

TunServiceClient SystemTunServiceClient(TunClientTimings timings) {
    return TunServiceClient(
        std::make_shared<SystemTunPipeTransport>(os::TunRunDirectory(), QueryTunServiceProcessId), timings);
}

TunServiceClient::TunServiceClient(std::shared_ptr<TunPipeTransport> transport, TunClientTimings timings)
    : _transport(std::move(transport)), _timings(timings) {}

TunCallResult TunServiceClient::CallTunService(std::uint32_t command, std::string_view payload,
                                               std::uint32_t clientPid) {
    using std::chrono::milliseconds;
    const bool status = command == static_cast<std::uint32_t>(TunCommand::status);
    const milliseconds wait = status ? _timings.statusInstanceWait : _timings.commandInstanceWait;
    const milliseconds exchange = status ? _timings.statusDeadline
                                  : command == static_cast<std::uint32_t>(TunCommand::stop)
                                      ? _timings.stopDeadline
                                      : _timings.startDeadline;
    if (payload.size() > kMaxTunPayload) return {false, false, std::string(kInvalidResponse)};

    const auto waitEnd = _transport->Now() + wait;
    PipeOpenResult opened;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(waitEnd - _transport->Now());
        opened = _transport->Open(std::max(left, milliseconds::zero()), exchange);
        if (opened.status != PipeOpenStatus::noInstance) break;
        if (_transport->Now() + _timings.retryInterval > waitEnd) break;
        _transport->Pause(_timings.retryInterval);
    }
    if (opened.status == PipeOpenStatus::noInstance || opened.status == PipeOpenStatus::unavailable)
        return {false, false, std::string(kServiceUnavailable)};
    if (opened.status != PipeOpenStatus::opened || !opened.connection)
        return {false, false, std::string(kCouldNotConnect)};

    // The request may carry a node's credentials: it goes only to the service's own process.
    PipeConnection& pipe = *opened.connection;
    const auto server = pipe.PeerProcessId();
    const auto service = _transport->ServiceProcessId();
    if (!server || !service || *server != *service) return {false, false, std::string(kCouldNotConnect)};

    const TunCallResult invalid{false, false, std::string(kInvalidResponse)};
    if (!WritePipeAll(pipe, EncodeRequest(command, clientPid, payload))) return invalid;
    HeaderBytes headerBytes{};
    if (!ReadPipeExactly(pipe, headerBytes.data(), headerBytes.size())) return invalid;
    const auto header = DecodeResponseHeader(headerBytes);
    if (!header) return invalid;
    std::string message(header->messageLength, '\0');
    if (!message.empty() &&
        !ReadPipeExactly(pipe, reinterpret_cast<std::uint8_t*>(message.data()), message.size())) {
        return invalid;
    }
    TunCallResult result;
    result.ok = header->ok != 0;
    result.running = header->running != 0;
    if (!result.ok) result.message = std::move(message);
    return result;
}

bool TunServiceClient::TunConnect(std::string_view configuration, std::uint32_t clientPid,
                                  std::string& message) {
    auto result = CallTunService(static_cast<std::uint32_t>(TunCommand::start), configuration, clientPid);
    if (!result.ok) message = std::move(result.message);
    return result.ok;
}

bool TunServiceClient::TunDisconnect(std::string& message) {
    auto result = CallTunService(static_cast<std::uint32_t>(TunCommand::stop), {}, CurrentProcessId());
    if (!result.ok) message = std::move(result.message);
    return result.ok;
}

bool TunServiceClient::IsTunRunning() {
    const auto result =
        CallTunService(static_cast<std::uint32_t>(TunCommand::status), {}, CurrentProcessId());
    return result.ok && result.running;
}

}  // namespace orvanel::tun
