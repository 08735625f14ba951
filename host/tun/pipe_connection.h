#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvanel::tun {

// One connected end of the TUN service's pipe. The platform's implementation bounds every
// transfer by the deadline it was opened with (and, on the service's side, by the service's
// stop event): a transfer that cannot finish in time fails like a broken connection.
class PipeConnection {
public:
    virtual ~PipeConnection() = default;

    // Reads up to `count` bytes; 0 means failure, end of the stream, deadline or stop.
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t count) = 0;
    // Writes up to `count` bytes; 0 means failure, deadline or stop.
    virtual std::size_t Write(const std::uint8_t* data, std::size_t count) = 0;
    // The process id the system reports for the other end, when it reports one.
    virtual std::optional<std::uint32_t> PeerProcessId() = 0;
};

// True when exactly `count` bytes were read; a failed or empty transfer ends the loop.
bool ReadPipeExactly(PipeConnection& pipe, std::uint8_t* buffer, std::size_t count);
// True when all `count` bytes were written; a failed or empty transfer ends the loop.
bool WritePipeAll(PipeConnection& pipe, const std::uint8_t* data, std::size_t count);
bool WritePipeAll(PipeConnection& pipe, std::string_view bytes);
// Writes one response; a failed write is not reported (the client sees a broken answer).
void WritePipeResponse(PipeConnection& pipe, bool ok, bool running, std::string_view message);

}  // namespace orvanel::tun
