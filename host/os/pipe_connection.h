#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace orvanel::os {

// One connected end of a local pipe (the TUN service's). The platform's implementation bounds every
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
    // Gives the following transfers a deadline of their own: the service renews it before it
    // answers, because a start may take longer than reading a request should.
    virtual void RenewDeadline() {}
};

}  // namespace orvanel::os
