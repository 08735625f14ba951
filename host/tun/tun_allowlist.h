#pragma once

#include <cstddef>
#include <string_view>

namespace orvanel::tun {

// The smallest start payload the service considers.
inline constexpr std::size_t kMinTunDocument = 16;
// How deeply the TUN document may nest objects and lists.
inline constexpr std::size_t kMaxTunDocumentDepth = 32;

// The substring test on the raw text: 16 to 4,194,304 bytes, every required fragment of the
// TUN document present and no forbidden one anywhere, string values included.
bool PassesTunAllowlist(std::string_view document);

// The whole check the service applies: the substring test first, then the structure. The
// text is parsed (nesting bounded) and must have the TUN document's shape. Member names are compared without
// case where the core might read them so: no duplicate names, no listening, API, metrics, reverse or
// observatory member at any depth, no member naming a file or a path, no "ext:" asset
// string, exactly one inbound (the TUN inbound "tun-in" on the adapter "Orvanel"), and
// outbounds only of the protocols the application writes.
bool ValidateTunDocument(std::string_view document);

}  // namespace orvanel::tun
