#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// What the application's Xray documents share with the host and the TUN service. The host
// finds the system-proxy document's inbound ports by searching the compact text for the
// fragments below, without parsing it. The TUN service searches the TUN document for the
// required and forbidden fragments, then reads the node's values from it and compares it
// with the document that xray_documents.h writes from them. This header is free of Qt and of
// any JSON library so that both deliverables can include it.
namespace orvanel::xray {

// System-proxy document: two loopback inbounds whose ports the host rewrites in place.
inline constexpr std::string_view kSystemHttpInboundTag = "system-http-in";
inline constexpr std::string_view kSystemSocksInboundTag = "system-socks-in";
inline constexpr int kHttpPortPlaceholder = 27890;
inline constexpr int kSocksPortPlaceholder = 27891;

// The exact texts the host searches for: the tag member, then the first port member at or
// after it, which must begin within the patch window counted from the tag member's start.
inline constexpr std::string_view kHttpTagFragment = "\"tag\":\"system-http-in\"";
inline constexpr std::string_view kHttpPortFragment = "\"port\":27890";
inline constexpr std::string_view kSocksTagFragment = "\"tag\":\"system-socks-in\"";
inline constexpr std::string_view kSocksPortFragment = "\"port\":27891";
inline constexpr std::size_t kPortPatchWindow = 256;
// What the documents promise: the port member begins at most this far after the tag.
inline constexpr std::size_t kPortMemberMaxOffset = 60;

// TUN document.
inline constexpr std::string_view kTunInboundTag = "tun-in";
inline constexpr std::string_view kTunAdapterName = "Orvanel";
inline constexpr int kTunMtu = 1500;

// The two public resolvers: the document's DNS-over-HTTPS servers and the adapter's "dns"
// list name the same resolvers in the same order.
inline constexpr std::string_view kDnsResolver1 = "1.1.1.1";
inline constexpr std::string_view kDnsResolver2 = "8.8.8.8";
inline constexpr std::string_view kDohServer1 = "https://1.1.1.1/dns-query";
inline constexpr std::string_view kDohServer2 = "https://8.8.8.8/dns-query";

// The adapter settings that follow "mtu", in this order (xray::appendTunAdapterSettings).
inline constexpr std::string_view kTunAdapterDesc = "Orvanel";
inline constexpr std::array<std::string_view, 2> kTunAdapterGateway = {"198.18.0.1/30",
                                                                       "fdfe:dcba:9876::1/126"};
inline constexpr std::array<std::string_view, 2> kTunAdapterDns = {kDnsResolver1, kDnsResolver2};
inline constexpr std::array<std::string_view, 2> kTunAutoSystemRoutingTable = {"0.0.0.0/0", "::/0"};
inline constexpr std::string_view kTunAutoOutboundsInterface = "auto";

// The TUN service starts a core only with a document that contains every required fragment
// and none of the forbidden ones (case-sensitive, string values included).
inline constexpr std::array<std::string_view, 5> kTunRequiredFragments = {
    "\"protocol\":\"tun\"",
    "\"tag\":\"tun-in\"",
    "\"name\":\"Orvanel\"",
    "\"autoSystemRoutingTable\":[\"0.0.0.0/0\",\"::/0\"]",
    "\"autoOutboundsInterface\":\"auto\"",
};
inline constexpr std::array<std::string_view, 5> kTunForbiddenFragments = {
    "\"api\"", "\"metrics\"", "\"reverse\"", "\"observatory\"", "\"listen\"",
};

namespace detail {
constexpr bool isDohAddressOf(std::string_view doh, std::string_view resolver) {
    constexpr std::string_view scheme = "https://";
    constexpr std::string_view path = "/dns-query";
    return doh.size() == scheme.size() + resolver.size() + path.size() &&
           doh.substr(0, scheme.size()) == scheme && doh.substr(scheme.size(), resolver.size()) == resolver &&
           doh.substr(scheme.size() + resolver.size()) == path;
}
}  // namespace detail

static_assert(detail::isDohAddressOf(kDohServer1, kDnsResolver1));
static_assert(detail::isDohAddressOf(kDohServer2, kDnsResolver2));

}  // namespace orvanel::xray
