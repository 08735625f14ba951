#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/os/pipe_connection.h"
#include "host/os/system_error.h"

namespace orvanel::os {

// The pipe's name. Windows: "\\.\pipe\Orvanel.Tun.v2". Linux: a Unix-domain stream socket
// of that name (with ".sock") in the service's run directory.
inline constexpr char kTunPipeName[] = "Orvanel.Tun.v2";

// An event that is set once and stays set: the service's control handler sets it, and every
// wait of the pipe server ends when it is. Windows: a manual-reset event; Linux: an eventfd.
class StopEvent {
public:
    StopEvent();
    ~StopEvent();
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;

    void Set();
    bool IsSet() const;
    // The handle or descriptor that a wait watches.
    std::intptr_t NativeHandle() const { return _handle; }

private:
    std::intptr_t _handle;
};

struct TunPipeServerOptions {
    // Windows: the string SID of the one user who may open the pipe, read again for every
    // instance; empty text ends the server. Linux: read once, "S-1-22-1-<uid>" names the uid
    // that owns the socket.
    std::function<std::string()> allowedSid;
    // Linux: the directory that holds the socket, made by the server (owned by the service's
    // account, mode 0755) unless it exists with that owner and no write access for others.
    std::string runDirectory;
};

// The service's end. There is always a listening instance while the server exists (the
// next one is made before a connected one is handed out), so no other process can take the
// name between two requests.
class TunPipeServer {
public:
    virtual ~TunPipeServer() = default;
    // Waits for the next client. Nothing when the stop event is set or the pipe failed
    // (Failed() tells which). The connection's transfers end at the request deadline, or
    // when the stop event is set; destroying it flushes and disconnects.
    virtual std::unique_ptr<PipeConnection> Accept(const StopEvent& stop,
                                                   std::chrono::milliseconds requestDeadline) = 0;
    virtual bool Failed() const = 0;
};

// Makes the first instance. Fails when the name is already taken (another process listens
// there: the service must not run beside it) or the allowed user is unset.
OsStatus CreateTunPipeServer(const TunPipeServerOptions& options, std::unique_ptr<TunPipeServer>& server);

enum class PipeOpenOutcome {
    opened,
    noInstance,   // the pipe does not exist (yet): worth another try within the wait
    unavailable,  // no free instance within the wait
    failed,       // the pipe exists but cannot be opened, or its server is not trusted
};

// The host's end: one attempt to open the pipe at identification level, waiting at most
// `instanceWait` for a free instance (Linux: for the server's one-byte grant). Linux also
// refuses a server whose user is neither root nor the caller's own. The connection's
// transfers end `exchangeLimit` after the open.
PipeOpenOutcome OpenTunPipe(const std::string& runDirectory, std::chrono::milliseconds instanceWait,
                            std::chrono::milliseconds exchangeLimit,
                            std::unique_ptr<PipeConnection>& connection);

}  // namespace orvanel::os
