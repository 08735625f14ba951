#pragma once

#include <cstddef>
#include <string_view>

// What a node's values must be for the TUN service to start the core with its document. The
// subscription parser lists only nodes that meet these rules and the service admits only
// documents whose node meets them, so the service admits the TUN document of every node the
// parser lists. The rules also bound the document: with every value at its bound, the TUN
// document is at most kMaxTunDocumentSize bytes (xray_documents.h), and the service refuses
// any longer payload before reading it.
// Free of Qt: both deliverables link it.
namespace orvanel::xray {

constexpr bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool isHexDigit(char c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The most bytes of UTF-8 that a node's text may hold. No service sends a kilobyte: a
// REALITY server name is a host name of at most 253 bytes, and keys and ids are tens of bytes.
inline constexpr std::size_t kMaxNodeText = 1024;

// Four decimal numbers of 0 to 255 without leading zeros, separated by dots.
bool isIpv4Address(std::string_view text);

// Eight groups of one to four hexadecimal digits, one run of them shortened to "::", the last
// two optionally written as an IPv4 address. No brackets, no zone.
bool isIpv6Address(std::string_view text);

// Dot-separated labels of 1 to 63 bytes (letters, digits, "-", "_" and the bytes of non-ASCII
// characters), at most 253 bytes, with an optional final dot.
bool isHostName(std::string_view text);

// The node's address, which the core resolves: a host name or an IP address. Nothing the
// core reads as a prefix ("env:" makes it read the service's environment) or as a list (",")
// takes either form.
bool isNodeAddress(std::string_view text);

// Whether `text`, written as a string value of the TUN document, leaves it free of the
// fragments the service forbids: it neither is one of those names ("api", "listen", ...) nor
// ends with a quotation mark and one of them, either of which would close a string value
// that reads as the forbidden fragment.
bool isTunDocumentText(std::string_view text);

// A node's text (user id, flow, REALITY server name, public key or short id): at most
// kMaxNodeText bytes, and isTunDocumentText.
bool isNodeText(std::string_view text);

}  // namespace orvanel::xray
