/*
 * Checks a node lease, copies it into the writer's NodeSettings and hands it to xray_documents to
 * build the system-proxy, TUN or probe document. Every public method goes through usableNode
 * first, so an unusable lease or any invalid UTF-8 text raises NodeConfigurationInvalid before a
 * document exists. The generate methods encode what the matching config method builds.
 */
#include "core/config_generator/xray_config_generator.h"

#include <initializer_list>

#include "core/app_core/failures.h"
#include "core/app_core/utf8.h"
#include "core/config_generator/xray_documents.h"

namespace orvanel {
namespace {

// Inclusive bounds: 1024 and 65535 pass, while 1023 and 65536 are refused.
constexpr int kMinProbePort = 1024;
constexpr int kMaxProbePort = 65535;

// A lease whose text is not valid UTF-8 would make the encoder throw far from here; it is
// refused like any other unusable lease.
bool hasValidText(const VlessNodeLease& lease) {
    for (const std::string* text :
         {&lease.address, &lease.uuid, &lease.flow, &lease.serverName, &lease.publicKey, &lease.shortId}) {
        // A single malformed field refuses the whole lease; the port is not checked here.
        if (!isValidUtf8(*text)) return false;
    }
    return true;
}

xray::NodeSettings usableNode(const VlessNodeLease& lease, Instant now) {
    // The usability test runs first and short-circuits, so text is checked only for leases usable
    // at `now`.
    if (!lease.isUsableAt(now) || !hasValidText(lease)) throw NodeConfigurationInvalid();
    return xray::NodeSettings{.address = lease.address,
                              .port = lease.port,
                              .uuid = lease.uuid,
                              .flow = lease.flow,
                              .serverName = lease.serverName,
                              .publicKey = lease.publicKey,
                              .shortId = lease.shortId};
}

xray::Routing routingOf(RoutingMode mode) {
    // Any mode other than rule gives global routing.
    return mode == RoutingMode::rule ? xray::Routing::rule : xray::Routing::global;
}

}  // namespace

OrderedJson XrayConfigGenerator::systemProxyConfig(RoutingMode mode, const VlessNodeLease& lease,
                                                   Instant now) const {
    return xray::systemProxyDocument(routingOf(mode), usableNode(lease, now));
}

std::string XrayConfigGenerator::generateSystemProxyConfig(RoutingMode mode, const VlessNodeLease& lease,
                                                           Instant now) const {
    return encode(systemProxyConfig(mode, lease, now));
}

OrderedJson XrayConfigGenerator::tunConfig(RoutingMode mode, const VlessNodeLease& lease, Instant now,
                                           std::string_view adapterName) const {
    return xray::tunDocument(routingOf(mode), usableNode(lease, now), adapterName);
}

std::string XrayConfigGenerator::generateTunConfig(RoutingMode mode, const VlessNodeLease& lease,
                                                   Instant now) const {
    // Unlike tunConfig, this fixes the adapter name to kTunAdapterName and adds the adapter
    // settings, because it goes through the writer the TUN service also uses.
    return xray::writeTunDocument(routingOf(mode), usableNode(lease, now));
}

OrderedJson XrayConfigGenerator::probeConfig(int port, const VlessNodeLease& lease, Instant now) const {
    xray::NodeSettings node = usableNode(lease, now);
    // Both failures raise the same exception, so checking the lease before the port does not
    // change what the caller sees.
    if (port < kMinProbePort || port > kMaxProbePort) throw NodeConfigurationInvalid();
    return xray::probeDocument(port, node);
}

std::string XrayConfigGenerator::generateProbeConfig(int port, const VlessNodeLease& lease,
                                                     Instant now) const {
    return encode(probeConfig(port, lease, now));
}

// Forwards to xray::encode so the generator's text and the TUN service's text come from one
// encoder.
std::string XrayConfigGenerator::encode(const OrderedJson& document) {
    return xray::encode(document);
}

}  // namespace orvanel
