#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/os/pipe_connection.h"

namespace orvanel::tun {

using os::PipeConnection;

// True when exactly `count` bytes were read; a failed or empty transfer ends the loop.
bool ReadPipeExactly(PipeConnection& pipe, std::uint8_t* buffer, std::size_t count);
// True when all `count` bytes were written; a failed or empty transfer ends the loop.
bool WritePipeAll(PipeConnection& pipe, const std::uint8_t* data, std::size_t count);
bool WritePipeAll(PipeConnection& pipe, std::string_view bytes);
// Writes one response; a failed write is not reported (the client sees a broken answer).
void WritePipeResponse(PipeConnection& pipe, bool ok, bool running, std::string_view message);

}  // namespace orvanel::tun
