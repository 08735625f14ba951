/*
 * Checks whether a node's values can be written into the TUN document. Hand-written parsers
 * recognise the IPv4, IPv6 and host-name address forms. A suffix scan catches text that would
 * spell a forbidden fragment once it is quoted. meetsTheNodeRules combines these with the port
 * range and with the UTF-8 and length bound on every text.
 */
#include "core/config_generator/node_values.h"

#include <algorithm>
#include <cstddef>

#include "core/app_core/utf8.h"
#include "core/config_generator/xray_contract.h"

namespace orvanel::xray {

namespace {

// 1 to 3 digits without a leading zero, at most 255.
bool isOctet(std::string_view text) {
    // Length and leading zero are checked before the digits, so value stays at or below 999 and
    // cannot overflow. "0" alone passes; "01" does not.
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return false;
    unsigned value = 0;
    for (const char c : text) {
        if (!isAsciiDigit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 255;
}

}  // namespace

bool isIpv4Address(std::string_view text) {
    for (int part = 0; part < 4; ++part) {
        const auto dot = text.find('.');
        // Parts 0 to 2 need a dot after them and part 3 must have none. "1.2.3" fails at part 2
        // and "1.2.3.4." at part 3.
        if ((part < 3) == (dot == std::string_view::npos)) return false;
        // For the last part dot is npos, so substr takes the whole remainder.
        if (!isOctet(text.substr(0, dot))) return false;
        text = part < 3 ? text.substr(dot + 1) : std::string_view();
    }
    return true;
}

bool isIpv6Address(std::string_view text) {
    std::size_t groups = 0;
    bool shortened = false;
    std::size_t at = 0;
    // A leading "::" uses up the one allowed shortening before the first group is read.
    if (text.starts_with("::")) {
        shortened = true;
        at = 2;
    }
    while (at < text.size()) {
        auto end = text.find(':', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view group = text.substr(at, end - at);
        if (end == text.size() && group.find('.') != std::string_view::npos) {
            if (!isIpv4Address(group)) return false;
            groups += 2;
        } else {
            if (group.empty() || group.size() > 4 || !std::all_of(group.begin(), group.end(), isHexDigit))
                return false;
            ++groups;
        }
        if (end == text.size()) break;
        // A second colon directly after a group's colon is the "::" shortening. A second
        // shortening, as in "2001:db8::1::2", is refused.
        if (end + 1 < text.size() && text[end + 1] == ':') {
            if (shortened) return false;
            shortened = true;
            at = end + 2;
        } else {
            at = end + 1;
            if (at == text.size()) return false;  // a single trailing ":"
        }
    }
    // "::" stands for at least one group, so at most seven may be written; "::" alone counts zero
    // and passes. Without it, exactly eight are needed: "1:2" fails.
    return shortened ? groups <= 7 : groups == 8;
}

bool isHostName(std::string_view text) {
    // Only one final dot is dropped. "a.." becomes "a." and then fails because its last label is
    // empty.
    if (text.ends_with('.')) text.remove_suffix(1);
    // The 253-byte limit applies after the final dot is dropped, so 254 bytes with the dot still
    // pass.
    if (text.empty() || text.size() > 253) return false;
    std::size_t label = 0;
    for (const char c : text) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Bytes at 0x80 and above pass here unchecked, which lets non-ASCII labels through;
        // isNodeText checks the UTF-8 separately. ':' is refused, so IPv6 text falls through to
        // the second check.
        if (!letter && !isAsciiDigit(c) && c != '-' && c != '_' && static_cast<unsigned char>(c) < 0x80)
            return false;
        if (++label > 63) return false;
    }
    // Catches an empty last label, such as the one left by "a..".
    return label > 0;
}

bool isNodeAddress(std::string_view text) {
    // An IPv4 address has a host name's form.
    return isHostName(text) || isIpv6Address(text);
}

bool isTunDocumentText(std::string_view text) {
    // Inside a string value a quotation mark is written escaped, "\"": a forbidden fragment,
    // a name between two unescaped quotation marks, can only end at the value's closing mark,
    // and begin at its opening mark or at an escaped one.
    for (const std::string_view fragment : kTunForbiddenFragments) {
        // A fragment is a name between quotation marks. Dropping the first and last byte gives the
        // bare name, and dropping only the last leaves the opening quote plus the name. For
        // example, "x\"api" ends with that, and the writer's closing quote would complete the
        // fragment.
        const std::string_view name = fragment.substr(1, fragment.size() - 2);
        if (text == name || text.ends_with(fragment.substr(0, fragment.size() - 1))) return false;
    }
    return true;
}

bool isNodeText(std::string_view text) {
    // The length bound is checked first, so an oversized text is refused before the UTF-8 scan and
    // the fragment search.
    return text.size() <= kMaxNodeText && isValidUtf8(text) && isTunDocumentText(text);
}

bool meetsTheNodeRules(const NodeValues& node) {
    if (!isNodeAddress(node.address) || !isNodeText(node.address)) return false;
    // port is a plain int, so 0, negative values and 65536 are refused here and never wrap.
    if (node.port < 1 || node.port > 65535) return false;
    return isNodeText(node.uuid) && isNodeText(node.flow) && isNodeText(node.serverName) &&
           isNodeText(node.publicKey) && isNodeText(node.shortId);
}

}  // namespace orvanel::xray
