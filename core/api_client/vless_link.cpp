#include "core/api_client/vless_link.h"

#include "core/api_client/vless_text.h"
#include "core/app_core/utf8.h"

namespace orvanel {
namespace {

constexpr std::string_view kScheme = "vless://";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::optional<int> readPort(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int port = 0;
    for (const char c : text) {
        if (!isDigit(c)) return std::nullopt;
        port = port * 10 + (c - '0');
        if (port > 65535) return std::nullopt;
    }
    if (port < 1) return std::nullopt;
    return port;
}

bool isIpv6Literal(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (!isHexDigit(c) && c != ':' && c != '.') return false;
    }
    return true;
}

// A registered name as it reaches the core: no white space, no control characters and
// nothing that belongs to another part of an address.
bool isAcceptableHostName(std::string_view host) {
    if (host.empty() || !isValidUtf8(host)) return false;
    for (const char c : host) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) return false;
        if (c == ':' || c == '[' || c == ']' || c == '@' || c == '/' || c == '?' || c == '#' || c == '\\')
            return false;
    }
    return true;
}

std::optional<std::string> decodePart(std::string_view raw) {
    std::string decoded = vless_text::percentDecodeLenient(raw);
    if (!isValidUtf8(decoded)) return std::nullopt;
    return decoded;
}

}  // namespace

const std::string* VlessLink::parameter(std::string_view key) const {
    for (const auto& [name, value] : query) {
        if (name == key) return &value;
    }
    return nullptr;
}

std::optional<VlessLink> splitVlessLink(std::string_view line) {
    if (line.size() < kScheme.size() || vless_text::asciiLower(line.substr(0, kScheme.size())) != kScheme) {
        return std::nullopt;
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
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view userInfo = authority.substr(0, at);
    const std::string_view hostAndPort = authority.substr(at + 1);

    VlessLink link;
    std::string_view portText;
    if (!hostAndPort.empty() && hostAndPort.front() == '[') {
        const auto close = hostAndPort.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view literal = hostAndPort.substr(1, close - 1);
        if (!isIpv6Literal(literal)) return std::nullopt;
        const std::string_view after = hostAndPort.substr(close + 1);
        if (after.empty() || after.front() != ':') return std::nullopt;
        link.host = vless_text::asciiLower(literal);
        portText = after.substr(1);
    } else {
        const auto colon = hostAndPort.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        link.host = vless_text::asciiLower(vless_text::percentDecodeLenient(hostAndPort.substr(0, colon)));
        if (!isAcceptableHostName(link.host)) return std::nullopt;
        portText = hostAndPort.substr(colon + 1);
    }
    const auto port = readPort(portText);
    if (!port) return std::nullopt;
    link.port = *port;

    auto decodedUserInfo = decodePart(userInfo);
    auto decodedFragment = decodePart(fragment);
    if (!decodedUserInfo || !decodedFragment) return std::nullopt;
    link.userInfo = std::move(*decodedUserInfo);
    link.fragment = std::move(*decodedFragment);

    link.query.reserve(10);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const auto equals = pair.find('=');
        auto key = decodePart(pair.substr(0, equals));
        auto value =
            decodePart(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (!key || !value) return std::nullopt;
        link.query.emplace_back(std::move(*key), std::move(*value));
    }
    return link;
}

}  // namespace orvanel
