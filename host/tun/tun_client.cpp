/*
 * The client side of the TUN service's pipe exchange: a call opens the pipe through a transport,
 * retrying while no instance is free, checks that the process at the other end is the service's
 * own, writes one request and reads back a header and its message. SystemTunServiceClient backs
 * the transport with the run directory and two service-manager queries that give the service's
 * process id and whether it is stopped. TunConnect, TunDisconnect and IsTunRunning each make one
 * call with the start, stop or status command. A result tells how far the request got (notSent,
 * lost, refused or answered), and when no answer came, whether the service itself is stopped.
 */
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
    // A process id of zero counts as no process, so a service that is registered but not running
    // gives nullopt, and the call then refuses whatever sits at the pipe's other end.
    if (!os::OpenServiceManager(false, manager).ok() ||
        !manager->OpenService("OrvanelTun", os::ServiceAccess::queryStatus, service).ok() ||
        !service->QueryStatus(status).ok() || status.processId == 0) {
        return std::nullopt;
    }
    return status.processId;
}

bool QueryTunServiceStopped() {
    std::unique_ptr<os::ServiceManager> manager;
    std::unique_ptr<os::ServiceHandle> service;
    os::ServiceStatusInfo status;
    // Failing to reach the service manager counts as not stopped; only a missing service or a
    // reported stopped state counts as stopped.
    if (!os::OpenServiceManager(false, manager).ok()) return false;
    const auto opened = manager->OpenService("OrvanelTun", os::ServiceAccess::queryStatus, service);
    // A service that is not installed counts as stopped, since no core of it can run.
    if (!opened.ok()) return os::IsServiceMissing(opened);
    return service->QueryStatus(status).ok() && status.state == os::ServiceState::stopped;
}

TunServiceClient SystemTunServiceClient(TunClientTimings timings) {
    return TunServiceClient(std::make_shared<SystemTunPipeTransport>(
                                os::TunRunDirectory(), QueryTunServiceProcessId, QueryTunServiceStopped),
                            timings);
}

TunServiceClient::TunServiceClient(std::shared_ptr<TunPipeTransport> transport, TunClientTimings timings)
    : _transport(std::move(transport)), _timings(timings) {}

TunCallResult TunServiceClient::CallTunService(std::uint32_t command, std::string_view payload,
                                               std::uint32_t clientPid) {
    using std::chrono::milliseconds;
    // Status calls use the status wait and deadline; stop uses the stop deadline, and any other
    // command the start deadline.
    const bool status = command == static_cast<std::uint32_t>(TunCommand::status);
    const milliseconds wait = status ? _timings.statusInstanceWait : _timings.commandInstanceWait;
    const milliseconds exchange = status ? _timings.statusDeadline
                                  : command == static_cast<std::uint32_t>(TunCommand::stop)
                                      ? _timings.stopDeadline
                                      : _timings.startDeadline;
    // No answer: whether a core can still run depends on whether the service itself does.
    const auto unanswered = [this](TunCallReach reach, std::string_view message) {
        TunCallResult result;
        result.message = std::string(message);
        result.reach = reach;
        result.serviceStopped = _transport->ServiceStopped();
        return result;
    };
    // An oversized payload is refused before any pipe is opened, so nothing reaches the service.
    if (payload.size() > kMaxTunPayload) return unanswered(TunCallReach::notSent, kInvalidResponse);

    const auto waitEnd = _transport->Now() + wait;
    PipeOpenResult opened;
    // Only noInstance is retried, pausing retryInterval between tries and stopping when the next
    // pause would end past the wait. With a wait of 1000 ms, a 200 ms interval and opens that
    // return at once, tries fall at 0, 200, 400, 600, 800 and 1000 ms, since 800 + 200 is not past
    // 1000 but 1000 + 200 is.
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(waitEnd - _transport->Now());
        // The remaining wait is clamped at zero, so the last try still gets one open with no
        // instance wait.
        opened = _transport->Open(std::max(left, milliseconds::zero()), exchange);
        if (opened.status != PipeOpenStatus::noInstance) break;
        if (_transport->Now() + _timings.retryInterval > waitEnd) break;
        _transport->Pause(_timings.retryInterval);
    }
    if (opened.status == PipeOpenStatus::noInstance || opened.status == PipeOpenStatus::unavailable)
        return unanswered(TunCallReach::notSent, kServiceUnavailable);
    if (opened.status != PipeOpenStatus::opened || !opened.connection)
        return unanswered(TunCallReach::notSent, kCouldNotConnect);

    // The request may carry a node's credentials: it goes only to the service's own process.
    PipeConnection& pipe = *opened.connection;
    const auto server = pipe.PeerProcessId();
    const auto service = _transport->ServiceProcessId();
    // A peer or service id that cannot be learnt refuses the call just as a mismatch does.
    if (!server || !service || *server != *service)
        return unanswered(TunCallReach::notSent, kCouldNotConnect);

    // From the first byte written on, the service may act on the request whether or not its
    // answer arrives.
    if (!WritePipeAll(pipe, EncodeRequest(command, clientPid, payload)))
        return unanswered(TunCallReach::lost, kInvalidResponse);
    HeaderBytes headerBytes{};
    if (!ReadPipeExactly(pipe, headerBytes.data(), headerBytes.size()))
        return unanswered(TunCallReach::lost, kInvalidResponse);
    const auto header = DecodeResponseHeader(headerBytes);
    if (!header) return unanswered(TunCallReach::lost, kInvalidResponse);
    std::string message(header->messageLength, '\0');
    // An empty message needs no read; a zero-length read would be asked of the pipe otherwise.
    if (!message.empty() &&
        !ReadPipeExactly(pipe, reinterpret_cast<std::uint8_t*>(message.data()), message.size())) {
        return unanswered(TunCallReach::lost, kInvalidResponse);
    }
    TunCallResult result;
    result.ok = header->ok != 0;
    result.running = header->running != 0;
    // These two answers come before the service takes its state: their running flag is no
    // report on its core.
    result.reach = !result.ok && (message == kUnauthorized || message == kIncompleteRequest)
                       ? TunCallReach::refused
                       : TunCallReach::answered;
    // A successful call leaves the message empty, whatever text the service sent.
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
    // The stop request always carries this process's id, whereas connect sends the id its caller
    // passes.
    auto result = CallTunService(static_cast<std::uint32_t>(TunCommand::stop), {}, CurrentProcessId());
    if (!result.ok) message = std::move(result.message);
    return result.ok;
}

bool TunServiceClient::IsTunRunning() {
    const auto result =
        CallTunService(static_cast<std::uint32_t>(TunCommand::status), {}, CurrentProcessId());
    // A failed call and a core that is not running both give false, so callers cannot tell them
    // apart here.
    return result.ok && result.running;
}

}  // namespace orvanel::tun
