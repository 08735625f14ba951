#pragma once

#include <cstdint>

namespace orvanel::os {

// Whether an IPv4 TCP socket can be bound to 127.0.0.1 at `port` with default options (no
// SO_REUSEADDR: Linux then refuses 127.0.0.1:p while 0.0.0.0:p is bound, as Windows
// does not). Failing to set up sockets or to create one counts as not bindable.
bool IsLoopbackPortBindable(std::uint16_t port);

// One blocking attempt to connect an IPv4 TCP socket to 127.0.0.1 at `port`; the socket is
// closed at once. Failing to create the socket counts as a failed attempt.
bool ConnectLoopback(std::uint16_t port);

// Whether the machine has a network connection. Windows: InternetGetConnectedState.
// Linux: an interface other than loopback is up and running and has an address that is not
// link-local.
bool IsNetworkConnected();

}  // namespace orvanel::os
