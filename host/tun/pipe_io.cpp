/*
 * Moves bytes over one pipe connection until a whole buffer is done, and writes one service
 * response. The read and write loops keep retrying short transfers. The response writer encodes a
 * fixed header and sends the message body only when the header went through whole.
 */
#include "host/tun/pipe_io.h"

#include "host/tun/tun_frames.h"

namespace orvanel::tun {

bool ReadPipeExactly(PipeConnection& pipe, std::uint8_t* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const std::size_t step = pipe.Read(buffer + done, count - done);
        // A zero step means failure, end of stream, deadline or stop. A step larger than what
        // remains is refused too, so done can never pass count.
        if (step == 0 || step > count - done) return false;
        done += step;
    }
    return true;
}

bool WritePipeAll(PipeConnection& pipe, const std::uint8_t* data, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const std::size_t step = pipe.Write(data + done, count - done);
        if (step == 0 || step > count - done) return false;
        done += step;
    }
    return true;
}

bool WritePipeAll(PipeConnection& pipe, std::string_view bytes) {
    return WritePipeAll(pipe, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void WritePipeResponse(PipeConnection& pipe, bool ok, bool running, std::string_view message) {
    const PipeResponseHeader header{kTunMagic, ok ? 1U : 0U, running ? 1U : 0U,
                                    static_cast<std::uint32_t>(message.size())};
    const HeaderBytes bytes = EncodeResponseHeader(header);
    if (!WritePipeAll(pipe, bytes.data(), bytes.size())) return;
    if (!message.empty()) WritePipeAll(pipe, message);
}

}  // namespace orvanel::tun
