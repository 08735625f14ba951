#pragma once

#include <cstddef>
#include <string_view>

namespace orvanel::tun {

// The smallest start payload the service considers.
inline constexpr std::size_t kMinTunDocument = 16;
// How deeply the TUN document may nest objects and lists.
inline constexpr std::size_t kMaxTunDocumentDepth = 32;

// Whether `fragment` occurs in `text`, byte for byte. Horspool's search on byte pairs (as the
// GNU C library's memmem does for short needles, which the Windows runtime lacks): every
// fragment begins with a quote, the commonest byte of a document, so a search that stops at
// each occurrence of the first byte is about ten times slower on large documents.
bool ContainsFragment(std::string_view text, std::string_view fragment);

// The substring test on the raw text: 16 to 4,194,304 bytes, every required fragment of the
// TUN document present and no forbidden one anywhere, string values included.
bool PassesTunAllowlist(std::string_view document);

// The whole check the service applies: the substring test first, then the parsed document
// (nesting bounded) against the application's TUN documents. Every member must be one those
// documents have at its place, named exactly, at most once per object (names compared
// without case); every value must have the type and the form that place takes there:
// - fixed text (tags, protocols, "loglevel", "network", "fingerprint", ...) and the MTU as
//   the application writes them;
// - the node's plain text (user id, flow, REALITY server name, public key and short id),
//   which the core neither opens nor resolves: any text;
// - the node's address: a host name or an IP address; ports: integers from 1 to 65535;
//   switches: booleans;
// - the rule lists: in "ip" an IP address, a CIDR or "geoip:" and a name of letters, digits,
//   "-" and "_"; in "domain" a host name or "geosite:" and such a name;
// - the DNS servers: "https://", an IPv4 address, "/dns-query"; the adapter's addresses
//   and routes: IP addresses and CIDRs.
// Exactly one inbound, the TUN inbound "tun-in" on the adapter "Orvanel"; each outbound is
// one of the four the application writes (proxy/vless, direct/freedom, block/blackhole,
// dns-out/dns) with only that kind's members.
bool ValidateTunDocument(std::string_view document);

}  // namespace orvanel::tun
