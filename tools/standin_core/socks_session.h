#pragma once

#include "tools/standin_core/forwarding.h"
#include "tools/standin_core/platform.h"

namespace orvanel::standin {

// Serves one client of a SOCKS5 inbound on the calling thread until its connection ends: no
// authentication, the CONNECT command only (IPv4, IPv6 or a domain name), then a relay to
// the destination.
void serveSocksClient(Socket client, const ForwardingOptions& options);

}  // namespace orvanel::standin
