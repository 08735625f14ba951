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

// The whole check the service applies: the substring test first, then the structure. The
// text is parsed (nesting bounded) and must have the TUN document's shape. Member names are
// compared without case where the core might read them so: no duplicate names; at any depth
// no listening, API, metrics, reverse or observatory member, no member naming a file, a path
// or a log (the top-level "log" aside), and no string, value or name, that names a file: one
// beginning with "/" or "\", a drive ("C:\", "C:/"), "file:", "ext:", "ext-ip:" or
// "ext-domain:" (prefixes without case); exactly one inbound (the TUN inbound "tun-in" on the
// adapter "Orvanel"); outbounds only of the protocols the application writes.
bool ValidateTunDocument(std::string_view document);

}  // namespace orvanel::tun
