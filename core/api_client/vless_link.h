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
    std::string_view userInfo;
    std::string_view host;  // ASCII lower case; an IPv6 literal without its brackets
    int port = 0;           // 1 to 65535
    std::vector<std::pair<std::string_view, std::string_view>> query;  // in written order
    std::string_view fragment;                                         // not trimmed

    // The first occurrence of a query key wins; nothing when the key is absent.
    std::optional<std::string_view> parameter(std::string_view key) const;
};

// Splits lines one after another, reusing its buffers, so that a long subscription costs
// no allocation per line here.
class VlessLinkReader {
public:
    // Nothing when the line is not a well-formed "vless://" address with user-info, a host
    // (a bracketed one must be an IPv6 address) and an explicit port in 1 to 65535. Whether
    // the host is usable as a node's address is the node rules' to say (node_values.h).
    // The link's parts view the line or this reader's buffer: they stay valid until the next
    // call, as long as the line does.
    const VlessLink* read(std::string_view line);

private:
    std::string_view decodePart(std::string_view raw);
    std::string_view decodeHost(std::string_view raw);

    VlessLink _link;
    std::string _decoded;     // every decoded part of the current line, one after another
    bool _plainLine = false;  // the current line has no "%" and is valid UTF-8
};

}  // namespace orvanel
