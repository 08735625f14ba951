#include "core/api_client/vless_link.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "core/api_client/vless_text.h"
#include "core/app_core/utf8.h"
#include "core/config_generator/node_values.h"

namespace orvanel {
namespace {

constexpr std::string_view kScheme = "vless://";

std::optional<int> readPort(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int port = 0;
    for (const char c : text) {
        if (!xray::isAsciiDigit(c)) return std::nullopt;
        port = port * 10 + (c - '0');
        if (port > 65535) return std::nullopt;
    }
    if (port < 1) return std::nullopt;
    return port;
}

}  // namespace

std::optional<std::string_view> VlessLink::parameter(std::string_view key) const {
    for (const auto& [name, value] : query) {
        if (name == key) return value;
    }
    return std::nullopt;
}

// The parts of a line are disjoint pieces of it and decoding never lengthens text, so a
// buffer reserved to the line's length never reallocates while the parts are appended: the
// views handed out earlier stay valid. A line without "%" decodes to itself: its parts are
// views of the line, with nothing copied.
std::string_view VlessLinkReader::decodePart(std::string_view raw) {
    if (_plainLine) return raw;
    const std::size_t start = _decoded.size();
    vless_text::appendPercentDecoded(_decoded, raw);
    return std::string_view(_decoded).substr(start);
}

// The host: decoded like every part, then in ASCII lower case.
std::string_view VlessLinkReader::decodeHost(std::string_view raw) {
    const auto start = static_cast<std::ptrdiff_t>(_decoded.size());
    vless_text::appendPercentDecoded(_decoded, raw);
    std::transform(_decoded.begin() + start, _decoded.end(), _decoded.begin() + start,
                   vless_text::asciiLower);
    return std::string_view(_decoded).substr(static_cast<std::size_t>(start));
}

const VlessLink* VlessLinkReader::read(std::string_view line) {
    const auto sameWhenLowerCased = [](char inScheme, char inLine) {
        return inScheme == vless_text::asciiLower(inLine);
    };
    if (line.size() < kScheme.size() ||
        !std::equal(kScheme.begin(), kScheme.end(), line.begin(), sameWhenLowerCased)) {
        return nullptr;
    }
    std::string_view rest = line.substr(kScheme.size());

    std::string_view fragment;
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    std::string_view query;
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    const std::string_view authority = rest.substr(0, rest.find('/'));

    const auto at = authority.rfind('@');
    if (at == std::string_view::npos) return nullptr;
    const std::string_view userInfo = authority.substr(0, at);
    const std::string_view hostAndPort = authority.substr(at + 1);

    _decoded.clear();
    _decoded.reserve(line.size());
    // In a valid UTF-8 line without "%", every part is valid UTF-8 as it stands: the parts
    // are cut at ASCII delimiters, which never fall inside a multi-byte sequence.
    _plainLine = line.find('%') == std::string_view::npos && isValidUtf8(line);
    const auto validPart = [this](std::string_view part) { return _plainLine || isValidUtf8(part); };
    VlessLink& link = _link;
    link.query.clear();

    std::string_view portText;
    if (!hostAndPort.empty() && hostAndPort.front() == '[') {
        const auto close = hostAndPort.find(']');
        if (close == std::string_view::npos) return nullptr;
        const std::string_view literal = hostAndPort.substr(1, close - 1);
        if (!xray::isIpv6Address(literal)) return nullptr;
        const std::string_view after = hostAndPort.substr(close + 1);
        if (after.empty() || after.front() != ':') return nullptr;
        link.host = decodeHost(literal);  // a literal holds no "%": decoding only copies it
        portText = after.substr(1);
    } else {
        const auto colon = hostAndPort.find(':');
        if (colon == std::string_view::npos) return nullptr;
        link.host = decodeHost(hostAndPort.substr(0, colon));
        if (!isValidUtf8(link.host)) return nullptr;
        portText = hostAndPort.substr(colon + 1);
    }
    const auto port = readPort(portText);
    if (!port) return nullptr;
    link.port = *port;

    link.userInfo = decodePart(userInfo);
    link.fragment = decodePart(fragment);
    if (!validPart(link.userInfo) || !validPart(link.fragment)) return nullptr;

    // Pairs split at "&", each at its first "=", in one pass over the query: the pairs are
    // short, and a search call for each delimiter costs more than looking at the bytes.
    std::size_t pairStart = 0;
    std::size_t equals = std::string_view::npos;
    for (std::size_t at = 0; at <= query.size(); ++at) {
        if (at < query.size() && query[at] != '&') {
            if (query[at] == '=' && equals == std::string_view::npos) equals = at;
            continue;
        }
        if (at > pairStart) {
            const bool hasValue = equals != std::string_view::npos;
            const std::string_view key = decodePart(query.substr(pairStart, (hasValue ? equals : at) - pairStart));
            const std::string_view value =
                decodePart(hasValue ? query.substr(equals + 1, at - equals - 1) : std::string_view());
            if (!validPart(key) || !validPart(value)) return nullptr;
            link.query.emplace_back(key, value);
        }
        pairStart = at + 1;
        equals = std::string_view::npos;
    }
    return &link;
}

}  // namespace orvanel
