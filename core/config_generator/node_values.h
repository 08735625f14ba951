#pragma once

#include <cstddef>
#include <string_view>

// What a node's values must be for the TUN service to start the core with its document. The
// subscription parser lists only nodes that meet these rules (meetsTheNodeRules) and the
// service admits only documents whose node meets the same function, so the service admits the
// TUN document of every node the parser lists. The rules also bound the document: with every
// value at its bound, the TUN document is at most kMaxTunDocumentSize bytes
// (xray_documents.h), and the service refuses any longer payload before reading it.
// Free of Qt: both deliverables link it.
namespace orvanel::xray {

constexpr bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool isHexDigit(char c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The most bytes of UTF-8 that a node's text may hold. No subscription carries a kilobyte in
// one value: a REALITY server name is a host name of at most 253 bytes, and keys and ids are
// tens of bytes.
inline constexpr std::size_t kMaxNodeText = 1024;

// Four decimal numbers of 0 to 255 without leading zeros, separated by dots.
bool isIpv4Address(std::string_view text);

// Eight groups of one to four hexadecimal digits, one run of them shortened to "::", the last
// two optionally written as an IPv4 address. No brackets, no zone.
bool isIpv6Address(std::string_view text);

// Dot-separated labels of 1 to 63 bytes (letters, digits, "-", "_" and the bytes of non-ASCII
// characters), at most 253 bytes, with an optional final dot.
bool isHostName(std::string_view text);

// The form of the node's address, which the core resolves: a host name or an IP address.
// Nothing the core reads as a prefix ("env:" makes it read the service's environment) or as a
// list (",") takes either form. The form alone does not make an address usable: "api" is a
// host name, but written as a string value it is a fragment the service forbids
// (meetsTheNodeRules applies both rules).
bool isNodeAddress(std::string_view text);

// Whether `text`, written as a string value of the TUN document, leaves it free of the
// fragments the service forbids: it neither is one of those names ("api", "listen", ...) nor
// ends with a quotation mark and one of them, either of which would close a string value
// that reads as the forbidden fragment.
bool isTunDocumentText(std::string_view text);

// A node's text (user id, flow, REALITY server name, public key or short id): UTF-8 of at most
// kMaxNodeText bytes (the documents' writer writes nothing else), and isTunDocumentText.
bool isNodeText(std::string_view text);

// A node's values as the documents carry them, viewed, not copied.
struct NodeValues {
    std::string_view address;
    int port = 0;
    std::string_view uuid;
    std::string_view flow;
    std::string_view serverName;
    std::string_view publicKey;
    std::string_view shortId;
};

// The one rule on a whole node, which the parser and the service both call: the address is
// isNodeAddress and isNodeText, the port 1 to 65535, and each of the five texts isNodeText.
bool meetsTheNodeRules(const NodeValues& node);

}  // namespace orvanel::xray
