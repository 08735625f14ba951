#pragma once

#include "tools/standin_core/forwarding.h"
#include "tools/standin_core/platform.h"

namespace orvanel::standin {

// Serves one client of an HTTP inbound on the calling thread until its connection ends: a
// CONNECT tunnel, or one absolute-form request that is sent on to its origin in origin form
// with "Connection: close", after which the bytes are relayed as they come.
void serveHttpProxyClient(Socket client, const ForwardingOptions& options);

}  // namespace orvanel::standin
