#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/config_generator/node_values.h"

// The Xray documents, written from a node's values. The application writes them for the core,
// and the TUN service writes the TUN document again from the values it reads in a start
// request, starting the core only when the two texts are equal. Both deliverables link this
// code, so it is free of Qt and of the application's types: the constants, the member order
// and the escaping of node text cannot drift apart between the two sides.
namespace orvanel::xray {

// Members in insertion order; `encode` writes them compactly in that order.
using Document = nlohmann::ordered_json;

enum class Routing { global, rule };

// The node values a document carries. The writer escapes them and checks nothing: what they
// must be is the caller's (the application's lease checks, the service's node_values rules).
// Every text must be valid UTF-8, or `encode` throws.
struct NodeSettings {
    std::string address;
    int port = 0;
    std::string uuid;
    std::string flow;
    std::string serverName;
    std::string publicKey;
    std::string shortId;
};

// The node's values as the node rules take them (meetsTheNodeRules), viewing `node`.
NodeValues valuesOf(const NodeSettings& node);

// Two loopback inbounds whose ports the host rewrites in place (xray_contract.h).
Document systemProxyDocument(Routing routing, const NodeSettings& node);

// The TUN document without the Windows adapter settings.
Document tunDocument(Routing routing, const NodeSettings& node, std::string_view adapterName);

// Completes a TUN document with the adapter settings: "desc", "gateway", "dns",
// "autoSystemRoutingTable" and "autoOutboundsInterface", in this order, after "name" and
// "mtu" in the settings of its first inbound. The "dns" list names the same resolvers as the
// document's own DNS-over-HTTPS servers.
void appendTunAdapterSettings(Document& tunDocument);

// One loopback HTTP inbound on `port`, used to measure the node's latency.
Document probeDocument(int port, const NodeSettings& node);

// The one compact encoder of these documents: no white space, members in insertion order,
// only the quotation mark, the backslash and control characters escaped in text.
std::string encode(const Document& document);

// The TUN text exactly as the core receives it: the document on the adapter "Orvanel",
// completed with the adapter settings and encoded.
std::string writeTunDocument(Routing routing, const NodeSettings& node);

// The longest text `writeTunDocument` writes for a node that meets the rules of node_values.h:
// the rule-mode document for an address of 254 bytes, port 65535, and each of the five texts
// at kMaxNodeText bytes, each byte a control character escaped as six ("\u0001"). The TUN
// service refuses a longer payload before it reads it, since no such text can equal a
// document of the application's.
inline constexpr std::size_t kMaxTunDocumentSize = 32'311;

}  // namespace orvanel::xray
