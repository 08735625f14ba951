/*
 * Parses a configuration text as JSON without exceptions. It keeps the HTTP and SOCKS inbounds and
 * the first TUN inbound, skipping entries that are not objects and entries of other protocols.
 * Each kept HTTP or SOCKS inbound needs a whole-number port from 1 to 65535 and a numeric loopback
 * listen address. The first inbound that fails ends the read with its reason, so no partial result
 * is returned.
 */
#include "tools/standin_core/standin_document.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "tools/standin_core/platform.h"

namespace orvanel::standin {
namespace {

using Json = nlohmann::json;

// The member's text, or "" when it is missing or not a string.
std::string textOf(const Json& object, const char* name) {
    const auto member = object.find(name);
    return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

}  // namespace

std::optional<StandinDocument> readStandinDocument(std::string_view text, std::string& error) {
    // With exceptions off, malformed JSON gives a discarded value instead of throwing.
    const auto document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        error = "the configuration is not a JSON object";
        return std::nullopt;
    }
    const auto inbounds = document.find("inbounds");
    if (inbounds == document.end() || !inbounds->is_array()) {
        error = "the configuration has no \"inbounds\" list";
        return std::nullopt;
    }
    StandinDocument result;
    for (const auto& inbound : *inbounds) {
        if (!inbound.is_object()) continue;
        const auto protocol = textOf(inbound, "protocol");
        Inbound parsed;
        if (protocol == "http") {
            parsed.protocol = InboundProtocol::http;
        } else if (protocol == "socks") {
            parsed.protocol = InboundProtocol::socks;
        } else if (protocol == "tun" && !result.tun) {
            const auto settings = inbound.value("settings", Json::object());
            TunInbound tun;
            if (settings.is_object()) {
                tun.name = textOf(settings, "name");
                const auto gateway = settings.value("gateway", Json::array());
                if (gateway.is_array() && !gateway.empty() && gateway[0].is_string())
                    tun.gateway = gateway[0].get<std::string>();
            }
            result.tun = tun;
            continue;
        } else {
            continue;
        }
        parsed.tag = textOf(inbound, "tag");
        const auto port = inbound.find("port");
        // The port is read as a double, so 8080.5, 0 or 70000 are caught before the narrowing
        // cast. A missing or non-number port gives -1 and fails.
        const double portNumber = port != inbound.end() && port->is_number() ? port->get<double>() : -1;
        if (portNumber < 1 || portNumber > 65535 || portNumber != std::floor(portNumber)) {
            error = "inbound \"" + parsed.tag + "\" has no valid port";
            return std::nullopt;
        }
        parsed.port = static_cast<std::uint16_t>(portNumber);
        const auto listen = inbound.find("listen");
        // A listen value that is present but not a string becomes "" and then fails the loopback
        // check.
        parsed.listen = listen == inbound.end() ? "127.0.0.1" : textOf(inbound, "listen");
        if (!isLoopbackAddress(parsed.listen)) {
            error = "inbound \"" + parsed.tag + "\" must listen on a loopback address";
            return std::nullopt;
        }
        result.inbounds.push_back(parsed);
    }
    return result;
}

}  // namespace orvanel::standin
