#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "host/tun/pipe_io.h"

namespace orvanel::tun {

struct TunStartResult {
    bool ok = false;
    std::string message;  // on failure
};

// What a request makes the service do. Every call but StateMutex() happens with that
// mutex held.
class TunRequestTarget {
public:
    virtual ~TunRequestTarget() = default;
    virtual std::mutex& StateMutex() = 0;
    // A core is held and has not exited.
    virtual bool CoreRunning() = 0;
    virtual void StopCore() = 0;
    // `configuration` has passed the document check (ValidateTunDocument).
    virtual TunStartResult StartCore(const std::string& configuration, std::uint32_t clientPid) = 0;
};

// Decides whether the connection's client may be served, given the header's process id.
using PipeClientVerifier = std::function<bool(PipeConnection&, std::uint32_t clientPid)>;

// Where the client check finds the executables to compare.
struct PipeClientImages {
    // The image of process `pid`, something HashFileSha256 can read; empty when the process
    // cannot be opened for query.
    std::function<std::filesystem::path(std::uint32_t pid)> processImage;
    // The service's own executable.
    std::function<std::filesystem::path()> ownImage;
};

// The client is the process the header names, and it runs a byte-identical copy of the
// service's executable: the two files' digests are compared, never their paths.
bool VerifyPipeClient(PipeConnection& pipe, std::uint32_t clientPid, const PipeClientImages& images);

// Serves one request: reads the header, checks the magic, the announced size and the client
// before any payload is read, then answers under the target's state mutex. A start announcing
// a payload longer than the application's longest TUN document is answered with the document
// check's refusal without its payload being read. Writes exactly one response whatever
// happens (unless the connection itself fails).
void HandleServiceRequest(PipeConnection& pipe, const PipeClientVerifier& verify, TunRequestTarget& target);

}  // namespace orvanel::tun
