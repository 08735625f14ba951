#pragma once

#include "core/app_core/json.h"

namespace orvanel {

// Completes the generator's TUN document with the Windows adapter settings: appends "desc",
// "gateway", "dns", "autoSystemRoutingTable" and "autoOutboundsInterface", in this order,
// to the settings of the document's first inbound, after "name" and "mtu". The values are
// those of xray_contract.h; the "dns" list names the same resolvers as the document's own
// DNS-over-HTTPS servers. The tunnel service calls this before encoding the document.
void appendTunAdapterSettings(OrderedJson& tunDocument);

}  // namespace orvanel
