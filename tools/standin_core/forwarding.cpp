/*
 * Parses "host:port" or "[v6]:port" into a HostPort, falling back to defaultPort when no port is
 * written.
 */
#include "tools/standin_core/forwarding.h"

#include <charconv>

namespace orvanel::standin {

std::optional<HostPort> parseHostPort(std::string_view text, std::optional<std::uint16_t> defaultPort) {
    std::string_view host;
    std::string_view portText;
    // With brackets, the host is what lies between them, and only ":port" or nothing may follow.
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(1, close - 1);
        const auto rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':')) return std::nullopt;
            portText = rest.substr(1);
        }
    } else {
        // Without brackets, the last colon splits host from port. With no colon, the whole text is
        // the host.
        const auto colon = text.rfind(':');
        host = text.substr(0, colon);
        if (colon != std::string_view::npos) portText = text.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    HostPort result{std::string(host), 0};
    // "example:" and "example" both take the default, or fail when none was given.
    if (portText.empty()) {
        if (!defaultPort) return std::nullopt;
        result.port = *defaultPort;
        return result;
    }
    unsigned port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars must consume all the text, so "80x" fails, and 0 or anything above 65535 is
    // refused.
    if (error != std::errc{} || end != portText.data() + portText.size() || port == 0 || port > 65535)
        return std::nullopt;
    result.port = static_cast<std::uint16_t>(port);
    return result;
}

}  // namespace orvanel::standin
