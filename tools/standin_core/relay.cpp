/*
 * Moves bytes both ways between two non-blocking sockets, with one Direction per way, each holding
 * a buffer that is refilled only after it has been emptied. Each round asks waitForEither for what
 * both directions want, then advances both directions with the readiness it found. A direction is
 * done once its source has ended and its buffer has been written out; at that point the receiving
 * socket's sending is shut down. The loop ends when both directions are done, or at the first
 * error.
 */
#include "tools/standin_core/relay.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tools/standin_core/forwarding.h"

namespace orvanel::standin {
namespace {

// One direction: what was read from `from` and is not yet written to `to`.
struct Direction {
    Socket& from;
    Socket& to;
    std::vector<char> buffer;
    std::size_t start = 0;
    std::size_t end = 0;
    bool fromEnded = false;
    bool done = false;

    bool wantsRead() const { return !fromEnded && start == end; }
    bool wantsWrite() const { return start < end; }

    // False on an error of either side.
    bool advance(bool readable, bool writable) {
        if (readable && wantsRead()) {
            const long count = from.receiveSome(buffer.data(), buffer.size());
            if (count == 0) {
                fromEnded = true;
            } else if (count > 0) {
                // A read always fills from the buffer's start, since it only happens once start
                // has reached end.
                start = 0;
                end = static_cast<std::size_t>(count);
            } else if (count != Socket::kWouldBlock) {
                return false;
            }
        }
        if (writable && wantsWrite()) {
            const long count = to.sendSome({buffer.data() + start, end - start});
            if (count > 0) {
                start += static_cast<std::size_t>(count);
            } else if (count != Socket::kWouldBlock) {
                return false;
            }
        }
        // The end of one side's stream is passed on once everything before it was written.
        if (fromEnded && !wantsWrite() && !done) {
            to.shutdownSending();
            done = true;
        }
        return true;
    }
};

}  // namespace

void relay(Socket client, Socket upstream, std::string_view toUpstream) {
    if (!client.setNonBlocking() || !upstream.setNonBlocking()) return;
    // The outbound buffer grows to fit the bytes already received when they exceed
    // kRelayBufferBytes; those bytes are preloaded as pending output.
    Direction out{client, upstream, std::vector<char>(std::max(kRelayBufferBytes, toUpstream.size()))};
    Direction back{upstream, client, std::vector<char>(kRelayBufferBytes)};
    std::copy(toUpstream.begin(), toUpstream.end(), out.buffer.begin());
    out.end = toUpstream.size();
    while (!out.done || !back.done) {
        Socket::Wait clientWait{out.wantsRead(), back.wantsWrite()};
        Socket::Wait upstreamWait{back.wantsRead(), out.wantsWrite()};
        // A failed wait or advance returns, and both sockets close as the parameters leave scope.
        if (!Socket::waitForEither(client, clientWait, upstream, upstreamWait)) return;
        if (!out.advance(clientWait.readable, upstreamWait.writable) ||
            !back.advance(upstreamWait.readable, clientWait.writable))
            return;
    }
}

}  // namespace orvanel::standin
