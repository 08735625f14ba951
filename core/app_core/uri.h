#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanel {

// The parts of an absolute or relative URI reference (RFC 3986). Percent-encoding is
// kept as written.
struct UriParts {
    std::string scheme;  // lower case; empty for a relative reference
    bool hasAuthority = false;
    // Present whenever the authority holds an "@", even when written empty ("@host").
    std::optional<std::string> userInfo;
    std::string host;  // lower case; an IPv6 literal without its brackets
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// Nothing when the text is not a well-formed URI reference: a bad scheme, host or port,
// broken percent-encoding, white space or control characters.
std::optional<UriParts> parseUri(std::string_view text);

// The rules that an address coming from outside (an endpoint, a seed, a download or a
// quick-login address) must meet. Every address needs the scheme "https", an authority
// with a non-empty host and no user-info; the rest varies by place.
struct OutsideAddressRules {
    bool allowQuery = true;
    bool allowFragment = true;
};

bool isAcceptableOutsideAddress(const UriParts& uri, OutsideAddressRules rules = {});
bool isAcceptableOutsideAddress(std::string_view text, OutsideAddressRules rules = {});

// Percent-decodes; nothing when an escape is broken. The result may be any bytes.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace orvanel
