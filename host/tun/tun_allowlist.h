#pragma once

#include <cstddef>
#include <string_view>

namespace orvanel::tun {

// The smallest start payload the service considers.
inline constexpr std::size_t kMinTunDocument = 16;

// Whether `fragment` occurs in `text`, byte for byte. Horspool's search on byte pairs (as the
// GNU C library's memmem does for short needles, which the Windows runtime lacks): every
// fragment begins with a quote, the commonest byte of a document, so a search that stops at
// each occurrence of the first byte is about ten times slower on large documents.
bool ContainsFragment(std::string_view text, std::string_view fragment);

// The substring test on the raw text: 16 to 4,194,304 bytes, every required fragment of the
// TUN document present and no forbidden one anywhere, string values included.
bool PassesTunAllowlist(std::string_view document);

// The whole check the service applies before it starts the core with `document`: a payload
// longer than the application's longest TUN document (xray::kMaxTunDocumentSize) is refused
// unread; then the substring test, then equality with the application's own TUN document.
// The node's values are read from the places where the application's writer puts them (the
// proxy outbound's server address, port, user id and flow, and its REALITY server name,
// public key and short id); the address must be a host name or an IP address, the port 1 to
// 65535 and each text within the bound of node_values.h. The writer the application uses then
// writes the document again from those values, in the routing mode whose fixed ending
// `document` has, and `document` must equal that text byte for byte: nothing before, inside
// or after it (no byte-order mark, no NUL, no trailing byte) that the application does not
// write. So the core receives exactly a text the application writes.
bool ValidateTunDocument(std::string_view document);

}  // namespace orvanel::tun
