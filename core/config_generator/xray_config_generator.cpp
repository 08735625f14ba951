#include "core/config_generator/xray_config_generator.h"

#include <initializer_list>

#include "core/app_core/failures.h"
#include "core/app_core/utf8.h"
#include "core/config_generator/xray_contract.h"

namespace orvanel {
namespace {

constexpr std::string_view kLoopback = "127.0.0.1";
constexpr int kMinProbePort = 1024;
constexpr int kMaxProbePort = 65535;

OrderedJson stringList(std::initializer_list<std::string_view> items) {
    OrderedJson list = OrderedJson::array();
    for (const auto item : items) list.push_back(std::string(item));
    return list;
}

// A lease whose text is not valid UTF-8 would make the encoder throw far from here; it is
// refused like any other unusable lease.
bool hasValidText(const VlessNodeLease& lease) {
    for (const std::string* text :
         {&lease.address, &lease.uuid, &lease.flow, &lease.serverName, &lease.publicKey, &lease.shortId}) {
        if (!isValidUtf8(*text)) return false;
    }
    return true;
}

void requireUsable(const VlessNodeLease& lease, Instant now) {
    if (!lease.isUsableAt(now) || !hasValidText(lease)) throw NodeConfigurationInvalid();
}

OrderedJson logSection(std::string_view level) {
    OrderedJson log = OrderedJson::object();
    log["loglevel"] = level;
    return log;
}

OrderedJson sniffing(std::initializer_list<std::string_view> destOverride) {
    OrderedJson s = OrderedJson::object();
    s["enabled"] = true;
    s["destOverride"] = stringList(destOverride);
    s["routeOnly"] = true;
    return s;
}

OrderedJson proxyOutbound(const VlessNodeLease& lease) {
    OrderedJson user = OrderedJson::object();
    user["id"] = lease.uuid;
    user["encryption"] = "none";
    user["flow"] = lease.flow;

    OrderedJson server = OrderedJson::object();
    server["address"] = lease.address;
    server["port"] = lease.port;
    server["users"] = OrderedJson::array({std::move(user)});

    OrderedJson settings = OrderedJson::object();
    settings["vnext"] = OrderedJson::array({std::move(server)});

    OrderedJson reality = OrderedJson::object();
    reality["serverName"] = lease.serverName;
    reality["fingerprint"] = "chrome";
    reality["publicKey"] = lease.publicKey;
    reality["shortId"] = lease.shortId;

    OrderedJson stream = OrderedJson::object();
    stream["network"] = "tcp";
    stream["security"] = "reality";
    stream["realitySettings"] = std::move(reality);

    OrderedJson outbound = OrderedJson::object();
    outbound["tag"] = "proxy";
    outbound["protocol"] = "vless";
    outbound["settings"] = std::move(settings);
    outbound["streamSettings"] = std::move(stream);
    return outbound;
}

OrderedJson taggedOutbound(std::string_view tag, std::string_view protocol) {
    OrderedJson outbound = OrderedJson::object();
    outbound["tag"] = tag;
    outbound["protocol"] = protocol;
    return outbound;
}

OrderedJson dnsOutbound() {
    OrderedJson hijack = OrderedJson::object();
    hijack["action"] = "hijack";
    OrderedJson settings = OrderedJson::object();
    settings["rules"] = OrderedJson::array({std::move(hijack)});
    OrderedJson outbound = taggedOutbound("dns-out", "dns");
    outbound["settings"] = std::move(settings);
    return outbound;
}

OrderedJson fieldRule() {
    OrderedJson rule = OrderedJson::object();
    rule["type"] = "field";
    return rule;
}

OrderedJson privateAndMainlandAddressesDirect() {
    OrderedJson rule = fieldRule();
    rule["ip"] = stringList({"geoip:private", "geoip:cn"});
    rule["outboundTag"] = "direct";
    return rule;
}

OrderedJson mainlandDomainsDirect() {
    OrderedJson rule = fieldRule();
    rule["domain"] = stringList({"geosite:cn"});
    rule["outboundTag"] = "direct";
    return rule;
}

OrderedJson systemInboundsToProxy() {
    OrderedJson rule = fieldRule();
    rule["inboundTag"] = stringList({xray::kSystemHttpInboundTag, xray::kSystemSocksInboundTag});
    rule["network"] = "tcp,udp";
    rule["outboundTag"] = "proxy";
    return rule;
}

OrderedJson internalDnsToProxy() {
    OrderedJson rule = fieldRule();
    rule["inboundTag"] = stringList({"dns-internal"});
    rule["outboundTag"] = "proxy";
    return rule;
}

OrderedJson dnsPortToDnsOutbound() {
    OrderedJson rule = fieldRule();
    rule["port"] = 53;
    rule["network"] = "tcp,udp";
    rule["outboundTag"] = "dns-out";
    return rule;
}

OrderedJson everythingToProxy() {
    OrderedJson rule = fieldRule();
    rule["network"] = "tcp,udp";
    rule["outboundTag"] = "proxy";
    return rule;
}

OrderedJson probeInboundToProxy() {
    OrderedJson rule = fieldRule();
    rule["inboundTag"] = stringList({"probe-in"});
    rule["outboundTag"] = "proxy";
    return rule;
}

OrderedJson routing(std::string_view domainStrategy, OrderedJson rules) {
    OrderedJson r = OrderedJson::object();
    r["domainStrategy"] = domainStrategy;
    r["rules"] = std::move(rules);
    return r;
}

}  // namespace

OrderedJson XrayConfigGenerator::systemProxyConfig(RoutingMode mode, const VlessNodeLease& lease,
                                                   Instant now) const {
    requireUsable(lease, now);

    // "tag", "listen", "port" lead each inbound so that the port member sits a fixed, short
    // distance after the tag member, where the host looks for it.
    OrderedJson http = OrderedJson::object();
    http["tag"] = xray::kSystemHttpInboundTag;
    http["listen"] = kLoopback;
    http["port"] = xray::kHttpPortPlaceholder;
    http["protocol"] = "http";
    http["settings"] = OrderedJson::object();
    http["sniffing"] = sniffing({"http", "tls"});

    OrderedJson socksSettings = OrderedJson::object();
    socksSettings["udp"] = true;
    OrderedJson socks = OrderedJson::object();
    socks["tag"] = xray::kSystemSocksInboundTag;
    socks["listen"] = kLoopback;
    socks["port"] = xray::kSocksPortPlaceholder;
    socks["protocol"] = "socks";
    socks["settings"] = std::move(socksSettings);
    socks["sniffing"] = sniffing({"http", "tls", "quic"});

    OrderedJson rules = OrderedJson::array();
    if (mode == RoutingMode::rule) {
        rules.push_back(privateAndMainlandAddressesDirect());
        rules.push_back(mainlandDomainsDirect());
    }
    rules.push_back(systemInboundsToProxy());

    OrderedJson document = OrderedJson::object();
    document["log"] = logSection("warning");
    document["inbounds"] = OrderedJson::array({std::move(http), std::move(socks)});
    document["outbounds"] = OrderedJson::array(
        {proxyOutbound(lease), taggedOutbound("direct", "freedom"), taggedOutbound("block", "blackhole")});
    document["routing"] = routing("IPIfNonMatch", std::move(rules));
    return document;
}

std::string XrayConfigGenerator::generateSystemProxyConfig(RoutingMode mode, const VlessNodeLease& lease,
                                                           Instant now) const {
    return encode(systemProxyConfig(mode, lease, now));
}

OrderedJson XrayConfigGenerator::tunConfig(RoutingMode mode, const VlessNodeLease& lease, Instant now,
                                           std::string_view adapterName) const {
    requireUsable(lease, now);

    OrderedJson dns = OrderedJson::object();
    dns["tag"] = "dns-internal";
    dns["servers"] = stringList({xray::kDohServer1, xray::kDohServer2});
    dns["queryStrategy"] = "UseIPv4";

    // No "listen" member anywhere: the TUN service refuses a document that contains one.
    OrderedJson settings = OrderedJson::object();
    settings["name"] = adapterName;
    settings["mtu"] = xray::kTunMtu;
    OrderedJson tun = OrderedJson::object();
    tun["tag"] = xray::kTunInboundTag;
    tun["protocol"] = "tun";
    tun["settings"] = std::move(settings);
    tun["sniffing"] = sniffing({"http", "tls", "quic"});

    OrderedJson rules = OrderedJson::array();
    rules.push_back(internalDnsToProxy());
    rules.push_back(dnsPortToDnsOutbound());
    if (mode == RoutingMode::rule) {
        rules.push_back(privateAndMainlandAddressesDirect());
        rules.push_back(mainlandDomainsDirect());
    }
    rules.push_back(everythingToProxy());

    OrderedJson document = OrderedJson::object();
    document["log"] = logSection("warning");
    document["dns"] = std::move(dns);
    document["inbounds"] = OrderedJson::array({std::move(tun)});
    document["outbounds"] = OrderedJson::array({proxyOutbound(lease), taggedOutbound("direct", "freedom"),
                                                taggedOutbound("block", "blackhole"), dnsOutbound()});
    document["routing"] = routing("IPIfNonMatch", std::move(rules));
    return document;
}

OrderedJson XrayConfigGenerator::probeConfig(int port, const VlessNodeLease& lease, Instant now) const {
    requireUsable(lease, now);
    if (port < kMinProbePort || port > kMaxProbePort) throw NodeConfigurationInvalid();

    OrderedJson probe = OrderedJson::object();
    probe["tag"] = "probe-in";
    probe["listen"] = kLoopback;
    probe["port"] = port;
    probe["protocol"] = "http";
    probe["settings"] = OrderedJson::object();

    OrderedJson document = OrderedJson::object();
    document["log"] = logSection("none");
    document["inbounds"] = OrderedJson::array({std::move(probe)});
    document["outbounds"] = OrderedJson::array({proxyOutbound(lease), taggedOutbound("direct", "freedom")});
    document["routing"] = routing("AsIs", OrderedJson::array({probeInboundToProxy()}));
    return document;
}

std::string XrayConfigGenerator::generateProbeConfig(int port, const VlessNodeLease& lease,
                                                     Instant now) const {
    return encode(probeConfig(port, lease, now));
}

std::string XrayConfigGenerator::encode(const OrderedJson& document) {
    return toCompactJson(document);
}

}  // namespace orvanel
