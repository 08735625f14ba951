#pragma once

#include <string>
#include <string_view>

#include "core/app_core/instant.h"
#include "core/app_core/json.h"
#include "core/app_core/model.h"

namespace orvanel {

// Turns one node lease into the document the Xray core runs with. Stateless: it reads no
// clock and no settings, so equal arguments give byte-identical text. The member order and
// the compact layout are a contract with the host, which searches the text (see
// xray_contract.h); do not reorder members or change the encoder.
//
// Every operation first checks that the lease is usable at `now` (and, for the probe, that
// 1024 <= port <= 65535) and raises NodeConfigurationInvalid otherwise.
class XrayConfigGenerator {
public:
    OrderedJson systemProxyConfig(RoutingMode mode, const VlessNodeLease& lease, Instant now) const;
    std::string generateSystemProxyConfig(RoutingMode mode, const VlessNodeLease& lease, Instant now) const;

    // The TUN document without the adapter settings; the tunnel service appends those
    // (appendTunAdapterSettings) and encodes the result with `encode`.
    OrderedJson tunConfig(RoutingMode mode, const VlessNodeLease& lease, Instant now,
                          std::string_view adapterName) const;

    OrderedJson probeConfig(int port, const VlessNodeLease& lease, Instant now) const;
    std::string generateProbeConfig(int port, const VlessNodeLease& lease, Instant now) const;

    // The one compact encoder of these documents: no white space, members in insertion order.
    static std::string encode(const OrderedJson& document);
};

}  // namespace orvanel
