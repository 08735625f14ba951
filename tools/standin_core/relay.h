#pragma once

#include <string_view>

#include "tools/standin_core/platform.h"

namespace orvanel::standin {

// Copies bytes both ways between two connected sockets on the calling thread alone, waiting
// for whichever side is ready, and returns once both directions have ended; the sockets close
// with it. The end of one side's stream is passed on as the end of what the other side
// receives (a half close), so an answer still on its way after a request's end goes through;
// an error on either side ends both directions at once, since no call blocks on a side that
// will never send again. Each direction holds at most kRelayBufferBytes: it reads that much
// and writes all of it before it reads again. `toUpstream` is written to the upstream socket
// first: bytes the client sent before the relay began.
void relay(Socket client, Socket upstream, std::string_view toUpstream);

}  // namespace orvanel::standin
