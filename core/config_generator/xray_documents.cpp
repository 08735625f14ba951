/*
 * Builds the three Xray documents as ordered JSON from a node's settings: system proxy, TUN and
 * probe. Small helpers build each section, outbound and routing rule. Since Document keeps
 * insertion order and encode writes compactly, the order of assignments in each builder is the
 * member order of the text. Both the host's fragment search and the TUN service's byte comparison
 * rely on that order. writeTunDocument chains tunDocument, appendTunAdapterSettings and encode, so
 * that text always carries the adapter settings. Rule mode adds two direct rules ahead of the
 * catch-all proxy rule, and global mode leaves them out.
 */
#include "core/config_generator/xray_documents.h"

#include <array>
#include <initializer_list>
#include <utility>

#include "core/config_generator/xray_contract.h"

namespace orvanel::xray {
namespace {

constexpr std::string_view kLoopback = "127.0.0.1";

// Takes any range whose items convert to string_view, such as the std::array constants of
// xray_contract.h.
template <typename Items>
Document stringList(const Items& items) {
    Document list = Document::array();
    for (const std::string_view item : items) list.push_back(std::string(item));
    return list;
}

// A braced list cannot deduce `Items`, so this overload lets callers write stringList({"a", "b"}).
Document stringList(std::initializer_list<std::string_view> items) {
    return stringList<std::initializer_list<std::string_view>>(items);
}

Document logSection(std::string_view level) {
    Document log = Document::object();
    log["loglevel"] = level;
    return log;
}

// "enabled" and "routeOnly" are always true; only the destOverride list differs between inbounds.
Document sniffing(std::initializer_list<std::string_view> destOverride) {
    Document s = Document::object();
    s["enabled"] = true;
    s["destOverride"] = stringList(destOverride);
    s["routeOnly"] = true;
    return s;
}

// Node texts go in unescaped and unchecked; escaping happens in encode, which throws on invalid
// UTF-8. The "proxy" tag is the outboundTag that the routing rules name.
Document proxyOutbound(const NodeSettings& node) {
    Document user = Document::object();
    user["id"] = node.uuid;
    user["encryption"] = "none";
    user["flow"] = node.flow;

    Document server = Document::object();
    server["address"] = node.address;
    server["port"] = node.port;
    // "users" and "vnext" are each one-element arrays holding this node.
    server["users"] = Document::array({std::move(user)});

    Document settings = Document::object();
    settings["vnext"] = Document::array({std::move(server)});

    Document reality = Document::object();
    reality["serverName"] = node.serverName;
    reality["fingerprint"] = "chrome";
    reality["publicKey"] = node.publicKey;
    reality["shortId"] = node.shortId;

    Document stream = Document::object();
    stream["network"] = "tcp";
    stream["security"] = "reality";
    stream["realitySettings"] = std::move(reality);

    Document outbound = Document::object();
    outbound["tag"] = "proxy";
    outbound["protocol"] = "vless";
    outbound["settings"] = std::move(settings);
    outbound["streamSettings"] = std::move(stream);
    return outbound;
}

Document taggedOutbound(std::string_view tag, std::string_view protocol) {
    Document outbound = Document::object();
    outbound["tag"] = tag;
    outbound["protocol"] = protocol;
    return outbound;
}

// Its tag "dns-out" is the target of dnsPortToDnsOutbound, and only the TUN document includes it.
Document dnsOutbound() {
    Document hijack = Document::object();
    hijack["action"] = "hijack";
    Document settings = Document::object();
    settings["rules"] = Document::array({std::move(hijack)});
    Document outbound = taggedOutbound("dns-out", "dns");
    outbound["settings"] = std::move(settings);
    return outbound;
}

Document fieldRule() {
    Document rule = Document::object();
    rule["type"] = "field";
    return rule;
}

Document privateAndMainlandAddressesDirect() {
    Document rule = fieldRule();
    rule["ip"] = stringList({"geoip:private", "geoip:cn"});
    rule["outboundTag"] = "direct";
    return rule;
}

Document mainlandDomainsDirect() {
    Document rule = fieldRule();
    rule["domain"] = stringList({"geosite:cn"});
    rule["outboundTag"] = "direct";
    return rule;
}

// These tags are the two inbounds of systemProxyDocument, so traffic from either inbound goes to
// "proxy".
Document systemInboundsToProxy() {
    Document rule = fieldRule();
    rule["inboundTag"] = stringList({kSystemHttpInboundTag, kSystemSocksInboundTag});
    rule["network"] = "tcp,udp";
    rule["outboundTag"] = "proxy";
    return rule;
}

// "dns-internal" is the tag of the TUN document's dns section, so the core's own DNS-over-HTTPS
// queries go to "proxy".
Document internalDnsToProxy() {
    Document rule = fieldRule();
    rule["inboundTag"] = stringList({"dns-internal"});
    rule["outboundTag"] = "proxy";
    return rule;
}

Document dnsPortToDnsOutbound() {
    Document rule = fieldRule();
    rule["port"] = 53;
    rule["network"] = "tcp,udp";
    rule["outboundTag"] = "dns-out";
    return rule;
}

Document everythingToProxy() {
    Document rule = fieldRule();
    rule["network"] = "tcp,udp";
    rule["outboundTag"] = "proxy";
    return rule;
}

Document probeInboundToProxy() {
    Document rule = fieldRule();
    rule["inboundTag"] = stringList({"probe-in"});
    rule["outboundTag"] = "proxy";
    return rule;
}

Document routingSection(std::string_view domainStrategy, Document rules) {
    Document r = Document::object();
    r["domainStrategy"] = domainStrategy;
    r["rules"] = std::move(rules);
    return r;
}

}  // namespace

// A field-by-field mapping of the seven values, for meetsTheNodeRules.
NodeValues valuesOf(const NodeSettings& node) {
    return NodeValues{.address = node.address,
                      .port = node.port,
                      .uuid = node.uuid,
                      .flow = node.flow,
                      .serverName = node.serverName,
                      .publicKey = node.publicKey,
                      .shortId = node.shortId};
}

Document systemProxyDocument(Routing routing, const NodeSettings& node) {
    // "tag", "listen", "port" lead each inbound so that the port member sits a fixed, short
    // distance after the tag member, where the host looks for it.
    Document http = Document::object();
    http["tag"] = kSystemHttpInboundTag;
    http["listen"] = kLoopback;
    http["port"] = kHttpPortPlaceholder;
    http["protocol"] = "http";
    http["settings"] = Document::object();
    http["sniffing"] = sniffing({"http", "tls"});

    Document socksSettings = Document::object();
    socksSettings["udp"] = true;
    Document socks = Document::object();
    socks["tag"] = kSystemSocksInboundTag;
    socks["listen"] = kLoopback;
    socks["port"] = kSocksPortPlaceholder;
    socks["protocol"] = "socks";
    socks["settings"] = std::move(socksSettings);
    socks["sniffing"] = sniffing({"http", "tls", "quic"});

    Document rules = Document::array();
    // Rule mode gives three rules with the two direct rules first; global mode gives only the
    // proxy rule.
    if (routing == Routing::rule) {
        rules.push_back(privateAndMainlandAddressesDirect());
        rules.push_back(mainlandDomainsDirect());
    }
    rules.push_back(systemInboundsToProxy());

    Document document = Document::object();
    document["log"] = logSection("warning");
    document["inbounds"] = Document::array({std::move(http), std::move(socks)});
    document["outbounds"] =
        Document::array({proxyOutbound(node), taggedOutbound("direct", "freedom"), taggedOutbound("block", "blackhole")});
    document["routing"] = routingSection("IPIfNonMatch", std::move(rules));
    return document;
}

Document tunDocument(Routing routing, const NodeSettings& node, std::string_view adapterName) {
    Document dns = Document::object();
    dns["tag"] = "dns-internal";
    // The static_asserts in xray_contract.h tie these servers to the resolvers in the adapter's
    // "dns" list.
    dns["servers"] = stringList({kDohServer1, kDohServer2});
    dns["queryStrategy"] = "UseIPv4";

    // No "listen" member anywhere: the TUN service refuses a document that contains one.
    Document settings = Document::object();
    settings["name"] = adapterName;
    settings["mtu"] = kTunMtu;
    Document tun = Document::object();
    tun["tag"] = kTunInboundTag;
    tun["protocol"] = "tun";
    tun["settings"] = std::move(settings);
    tun["sniffing"] = sniffing({"http", "tls", "quic"});

    // The two DNS rules come before the direct rules and the catch-all. That gives five rules in
    // rule mode and three in global mode.
    Document rules = Document::array();
    rules.push_back(internalDnsToProxy());
    rules.push_back(dnsPortToDnsOutbound());
    if (routing == Routing::rule) {
        rules.push_back(privateAndMainlandAddressesDirect());
        rules.push_back(mainlandDomainsDirect());
    }
    rules.push_back(everythingToProxy());

    Document document = Document::object();
    document["log"] = logSection("warning");
    document["dns"] = std::move(dns);
    document["inbounds"] = Document::array({std::move(tun)});
    // The fourth outbound, "dns-out", exists only here, for the port-53 rule.
    document["outbounds"] = Document::array({proxyOutbound(node), taggedOutbound("direct", "freedom"),
                                             taggedOutbound("block", "blackhole"), dnsOutbound()});
    document["routing"] = routingSection("IPIfNonMatch", std::move(rules));
    return document;
}

void appendTunAdapterSettings(Document& tunDocument) {
    // As in the application's copy, `at` throws unless inbounds[0].settings exists. A second call
    // reassigns the same keys in place, so member order stays the same.
    Document& settings = tunDocument.at("inbounds").at(0).at("settings");
    settings["desc"] = kTunAdapterDesc;
    settings["gateway"] = stringList(kTunAdapterGateway);
    settings["dns"] = stringList(kTunAdapterDns);
    settings["autoSystemRoutingTable"] = stringList(kTunAutoSystemRoutingTable);
    settings["autoOutboundsInterface"] = kTunAutoOutboundsInterface;
}

// Does not check `port`; XrayConfigGenerator::probeConfig enforces 1024 to 65535 before calling.
Document probeDocument(int port, const NodeSettings& node) {
    Document probe = Document::object();
    probe["tag"] = "probe-in";
    probe["listen"] = kLoopback;
    probe["port"] = port;
    probe["protocol"] = "http";
    probe["settings"] = Document::object();

    Document document = Document::object();
    document["log"] = logSection("none");
    document["inbounds"] = Document::array({std::move(probe)});
    document["outbounds"] = Document::array({proxyOutbound(node), taggedOutbound("direct", "freedom")});
    // The probe's only rule sends "probe-in" to "proxy"; it has no direct or block rules.
    document["routing"] = routingSection("AsIs", Document::array({probeInboundToProxy()}));
    return document;
}

std::string encode(const Document& document) {
    return document.dump();
}

std::string writeTunDocument(Routing routing, const NodeSettings& node) {
    // The order is required: the settings must exist before they are completed, and only the
    // completed document is encoded.
    Document document = tunDocument(routing, node, kTunAdapterName);
    appendTunAdapterSettings(document);
    return encode(document);
}

}  // namespace orvanel::xray
