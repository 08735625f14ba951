#pragma once

#include <string>
#include <string_view>

#include "core/app_core/instant.h"
#include "core/app_core/json.h"
#include "core/app_core/model.h"

namespace orvanel {

// Turns one node lease into the document the Xray core runs with. Stateless: it reads no
// clock and no settings, so equal arguments give byte-identical text. The documents
// themselves are written by xray_documents.h, which the TUN service shares: the member order
// and the compact layout are a contract with the host, which searches the text (see
// xray_contract.h) and compares the TUN text with its own.
//
// Every operation first checks that the lease is usable at `now` (and, for the probe, that
// 1024 <= port <= 65535) and raises NodeConfigurationInvalid otherwise.
class XrayConfigGenerator {
public:
    OrderedJson systemProxyConfig(RoutingMode mode, const VlessNodeLease& lease, Instant now) const;
    std::string generateSystemProxyConfig(RoutingMode mode, const VlessNodeLease& lease, Instant now) const;

    // The TUN document without the adapter settings (xray::appendTunAdapterSettings adds them).
    OrderedJson tunConfig(RoutingMode mode, const VlessNodeLease& lease, Instant now,
                          std::string_view adapterName) const;
    // The whole TUN text on the adapter "Orvanel", adapter settings included: exactly what the
    // TUN service writes again from the node's values before it starts the core.
    std::string generateTunConfig(RoutingMode mode, const VlessNodeLease& lease, Instant now) const;

    OrderedJson probeConfig(int port, const VlessNodeLease& lease, Instant now) const;
    std::string generateProbeConfig(int port, const VlessNodeLease& lease, Instant now) const;

    // The one compact encoder of these documents: no white space, members in insertion order.
    static std::string encode(const OrderedJson& document);
};

}  // namespace orvanel
