#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/os/tun_pipe.h"
#include "host/tun/pipe_io.h"
#include "host/tun/tun_frames.h"

namespace orvanel::tun {

// The client's waits. A free pipe instance is awaited for the status wait (the service's
// default) or the command wait; an absent pipe is tried again every retry interval until
// that wait ends. Once connected, the whole exchange must finish within the command's
// deadline: beyond the service's worst start for a start, so that a silent service never
// holds the caller for longer.
struct TunClientTimings {
    std::chrono::milliseconds statusInstanceWait{1'000};
    std::chrono::milliseconds commandInstanceWait{5'000};
    std::chrono::milliseconds retryInterval{50};
    std::chrono::milliseconds statusDeadline{2'000};
    std::chrono::milliseconds stopDeadline{10'000};
    std::chrono::milliseconds startDeadline{40'000};
};

using PipeOpenStatus = os::PipeOpenOutcome;

struct PipeOpenResult {
    PipeOpenStatus status = PipeOpenStatus::failed;
    std::unique_ptr<PipeConnection> connection;
};

// What the client needs of the platform.
class TunPipeTransport {
public:
    virtual ~TunPipeTransport() = default;
    // One attempt to open the pipe, waiting at most `instanceWait` for a free instance. The
    // connection's transfers end at `exchangeLimit` after the open.
    virtual PipeOpenResult Open(std::chrono::milliseconds instanceWait,
                                std::chrono::milliseconds exchangeLimit) = 0;
    // The process id the service manager reports for the running TUN service.
    virtual std::optional<std::uint32_t> ServiceProcessId() = 0;
    // True only when the service manager answers that the TUN service is stopped or not
    // installed; false while it runs or when it cannot be asked.
    virtual bool ServiceStopped() { return false; }
    virtual std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
    virtual void Pause(std::chrono::milliseconds duration);
};

// How far one call went, which decides what it tells of the service's core.
enum class TunCallReach {
    // Nothing was written: the service never saw the request.
    notSent,
    // The request was written and no answer was read: the service may have acted on it.
    lost,
    // The service refused the request before it looked at its core (an unverified client
    // or an incomplete request): it did nothing, and `running` tells nothing.
    refused,
    // The service answered: `running` is its word on its core.
    answered,
};

struct TunCallResult {
    bool ok = false;
    bool running = false;
    std::string message;  // the failure's text; empty on success
    TunCallReach reach = TunCallReach::notSent;
    // Unanswered, and the service manager says the service is not running: no core of it can
    // run, whatever became of the request.
    bool serviceStopped = false;
};

// The host's side of the pipe: one connection per call, its server checked to be the
// service's process before anything is written.
class TunServiceClient {
public:
    explicit TunServiceClient(std::shared_ptr<TunPipeTransport> transport, TunClientTimings timings = {});

    TunCallResult CallTunService(std::uint32_t command, std::string_view payload, std::uint32_t clientPid);
    // Start with the configuration on behalf of `clientPid`; false with the message on failure.
    bool TunConnect(std::string_view configuration, std::uint32_t clientPid, std::string& message);
    // Stop on behalf of this process; false with the message on failure.
    bool TunDisconnect(std::string& message);
    // True only when a status call succeeded and reported a running core.
    bool IsTunRunning();

private:
    std::shared_ptr<TunPipeTransport> _transport;
    TunClientTimings _timings;
};

// The platform's pipe: the client end of host/os, and the service's process id as the
// service manager reports it.
class SystemTunPipeTransport final : public TunPipeTransport {
public:
    // Without `serviceStopped` the service is never taken for stopped.
    SystemTunPipeTransport(std::string runDirectory, std::function<std::optional<std::uint32_t>()> servicePid,
                           std::function<bool()> serviceStopped = {})
        : _runDirectory(std::move(runDirectory)),
          _servicePid(std::move(servicePid)),
          _serviceStopped(std::move(serviceStopped)) {}
    PipeOpenResult Open(std::chrono::milliseconds instanceWait,
                        std::chrono::milliseconds exchangeLimit) override;
    std::optional<std::uint32_t> ServiceProcessId() override { return _servicePid(); }
    bool ServiceStopped() override { return _serviceStopped && _serviceStopped(); }

private:
    std::string _runDirectory;
    std::function<std::optional<std::uint32_t>()> _servicePid;
    std::function<bool()> _serviceStopped;
};

// The process id the service manager reports for the running TUN service; nothing when it
// cannot be asked or the service is not running.
std::optional<std::uint32_t> QueryTunServiceProcessId();
// True when the service manager answers that the TUN service is stopped or not installed.
bool QueryTunServiceStopped();

// The client over the system's pipe.
TunServiceClient SystemTunServiceClient(TunClientTimings timings = {});

// This process's id, as the pipe's headers carry it.
std::uint32_t CurrentProcessId();

}  // namespace orvanel::tun
