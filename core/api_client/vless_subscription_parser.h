#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_core/instant.h"
#include "core/app_core/model.h"

namespace orvanel {

// The nodes of one subscription body, in the order of its lines. Never empty.
class ParsedVlessSubscription {
public:
    // Raises SubscriptionUnavailable when `nodes` is empty.
    explicit ParsedVlessSubscription(std::vector<VlessNodeLease> nodes);

    const std::vector<VlessNodeLease>& nodes() const noexcept { return _nodes; }

private:
    std::vector<VlessNodeLease> _nodes;
};

// Turns a node-list body (plain "vless://" lines, or base64 / base64url of them) into
// leases. Only VLESS with REALITY over TCP is kept, and only a node whose TUN document the
// TUN service admits (node_values.h); every other line is skipped silently.
//
// Reading choices, fixed because node ids depend on them:
// - the body and each line are trimmed of Unicode white space and the byte-order mark;
// - in the query "+" is a plus sign, not a space, and the first of repeated keys wins;
// - a part whose percent-decoding is not valid UTF-8 makes its line yield nothing;
// - the host is lower-cased (ASCII) and an IPv6 literal loses its brackets.
//
// Each node's id is "subscription-node-<sha256>-<n>": the digest of the compact JSON array
// [raw name, host, port, lower-case uuid, server name, public key, short id, flow], and n
// counts earlier lines of the same body with the same digest, from 1.
class VlessSubscriptionParser {
public:
    // Raises SubscriptionUnavailable: with a cause when the body is neither plain text with
    // "vless://" nor base64 / base64url of UTF-8 text, without one when no line is a node.
    ParsedVlessSubscription parse(std::string_view body, Instant leaseExpiry) const;

private:
    // What the lines of one body share: the occurrence table (id digest to count so far)
    // and the buffers and digest context that every line reuses.
    struct LineState;

    // The text of lines: a view of the body itself when it is plain text, else of `decoded`.
    static std::string_view decodeBody(std::string_view body, std::string& decoded);
    // Appends the line's node to `nodes`, if it is one.
    static void parseLine(std::string_view line, std::size_t index, LineState& state, Instant leaseExpiry,
                          std::vector<VlessNodeLease>& nodes);
    // Two upper-case letters, or empty. `upperName` is a buffer reused across lines.
    static std::string countryCodeOf(std::string_view name, std::string& upperName);
};

}  // namespace orvanel
