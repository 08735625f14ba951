/*
 * Splits a URI reference into its parts and judges addresses from outside against the https rules.
 * parseUri first refuses the whole text for space, control bytes or broken escapes. It then peels
 * off the fragment at the first '#', the query at the first '?', a scheme ended by a colon before
 * any '/', and an authority after "//". Whatever remains is the path. Escapes are only checked
 * there, and percentDecode turns them into bytes separately.
 */
#include "core/app_core/uri.h"

#include <algorithm>
#include <cctype>

namespace orvanel {
namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Called only after isHex. Digits map directly and letters of either case map to 10 to 15, so 'F'
// gives 15.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

// Refuses space, bytes below 0x20 and 0x7F; bytes from 0x80 up are not refused here.
bool hasOnlyVisibleAscii(std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
}

bool hasValidEscapes(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        // A '%' needs two hex digits after it: "a%4" fails because i + 2 reaches the end.
        if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
        i += 2;
    }
    return true;
}

bool isRegNameChar(char c) {
    // '%' is allowed in a host because escapes were already checked across the whole text.
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-._~!$&'()*+,;=%").find(c) !=
                                                               std::string_view::npos;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return out;
}

bool parseAuthority(std::string_view authority, UriParts& out) {
    // The last '@' ends the user-info, so "a@b@host" gives user-info "a@b". An empty user-info
    // before '@' is still recorded.
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        out.userInfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    std::string_view hostPart = authority;
    std::string_view portPart;
    bool hasPort = false;
    // A bracketed IPv6 literal may hold only hex digits, ':' and '.', and anything after ']' must
    // be a port.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view literal = authority.substr(1, close - 1);
        if (literal.empty() || !std::all_of(literal.begin(), literal.end(), [](char c) {
                return isHex(c) || c == ':' || c == '.';
            }))
            return false;
        out.host = lower(literal);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            hasPort = true;
            portPart = rest.substr(1);
        }
    } else {
        // Without brackets, the last colon starts the port. So "host:" gives an empty port, which
        // is accepted and leaves port unset.
        const auto colon = authority.rfind(':');
        if (colon != std::string_view::npos) {
            hostPart = authority.substr(0, colon);
            portPart = authority.substr(colon + 1);
            hasPort = true;
        }
        if (!std::all_of(hostPart.begin(), hostPart.end(), isRegNameChar)) return false;
        out.host = lower(hostPart);
    }
    if (hasPort && !portPart.empty()) {
        // Allowing at most five digits keeps std::stoi within int range. 99999 passes this check
        // and is refused by the 65535 check.
        if (portPart.size() > 5 ||
            !std::all_of(portPart.begin(), portPart.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        const int port = std::stoi(std::string(portPart));
        if (port > 65535) return false;
        out.port = port;
    }
    return true;
}

}  // namespace

std::optional<UriParts> parseUri(std::string_view text) {
    if (!hasOnlyVisibleAscii(text) || !hasValidEscapes(text)) return std::nullopt;
    UriParts out;
    std::string_view rest = text;

    const auto hash = rest.find('#');
    if (hash != std::string_view::npos) {
        out.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    const auto question = rest.find('?');
    if (question != std::string_view::npos) {
        out.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    const auto colon = rest.find(':');
    const auto slash = rest.find('/');
    // A colon ends a scheme only when it comes before the first '/', so "/a:b" stays a path.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        const std::string_view scheme = rest.substr(0, colon);
        if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front())) ||
            !std::all_of(scheme.begin(), scheme.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
            }))
            return std::nullopt;
        out.scheme = lower(scheme);
        rest.remove_prefix(colon + 1);
    }
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto end = rest.find('/');
        const std::string_view authority = rest.substr(0, end);
        out.hasAuthority = true;
        if (!parseAuthority(authority, out)) return std::nullopt;
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    out.path = std::string(rest);
    return out;
}

bool isAcceptableOutsideAddress(const UriParts& uri, OutsideAddressRules rules) {
    // Query and fragment are refused when present at all, so a bare "?" counts as a query.
    if (uri.scheme != "https" || !uri.hasAuthority || uri.host.empty() || uri.userInfo) return false;
    if (!rules.allowQuery && uri.query) return false;
    if (!rules.allowFragment && uri.fragment) return false;
    return true;
}

bool isAcceptableOutsideAddress(std::string_view text, OutsideAddressRules rules) {
    const auto uri = parseUri(text);
    return uri && isAcceptableOutsideAddress(*uri, rules);
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        // Two hex digits make one byte: "%2F" gives 2*16 + 15 = 47.
        out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
        i += 2;
    }
    return out;
}

}  // namespace orvanel
