#include "tools/standin_core/relay.h"

#include <system_error>
#include <thread>
#include <vector>

#include "tools/standin_core/forwarding.h"

namespace orvanel::standin {
namespace {

// One direction, until the end of `from`'s stream (true) or an error (false).
bool copy(Socket& from, Socket& to) {
    std::vector<char> buffer(kRelayBufferBytes);
    for (;;) {
        const long count = from.receive(buffer.data(), buffer.size());
        if (count == 0) {
            to.shutdownSending();
            return true;
        }
        if (count < 0 || !to.sendAll({buffer.data(), static_cast<std::size_t>(count)})) return false;
    }
}

// Wakes the other direction, which may wait on a side that will never send again.
void endBoth(Socket& client, Socket& upstream) {
    client.shutdownBoth();
    upstream.shutdownBoth();
}

}  // namespace

void relay(Socket client, Socket upstream, std::string_view toUpstream) {
    if (!toUpstream.empty() && !upstream.sendAll(toUpstream)) return;
    std::thread downstream;
    try {
        downstream = std::thread([&] {
            if (!copy(upstream, client)) endBoth(client, upstream);
        });
    } catch (const std::system_error&) {
        return;
    }
    if (!copy(client, upstream)) endBoth(client, upstream);
    downstream.join();
}

}  // namespace orvanel::standin
