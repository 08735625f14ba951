#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanel {

// One "vless://" line split into its parts. The line is split by hand rather than by a
// strict URI parser: real node names carry raw spaces, CJK text, emoji and stray "%" in the
// fragment, and a strict parser would drop every such line.
//
// Split order: the scheme "vless://" (any letter case); the fragment after the first "#";
// the query after the first "?"; the authority up to the first "/"; the user-info before
// the authority's last "@"; then the host and the explicit port. Every part is
// percent-decoded (leniently, "+" stays "+") and must be valid UTF-8.
struct VlessLink {
    std::string userInfo;
    std::string host;  // ASCII lower case; an IPv6 literal without its brackets
    int port = 0;      // 1 to 65535
    std::vector<std::pair<std::string, std::string>> query;  // in written order
    std::string fragment;                                    // not trimmed

    // The first occurrence of a query key wins; nothing when the key is absent.
    const std::string* parameter(std::string_view key) const;
};

// Nothing when the line is not a well-formed "vless://" address with user-info, a host
// without white space or control characters, and an explicit port in 1 to 65535.
std::optional<VlessLink> splitVlessLink(std::string_view line);

}  // namespace orvanel
