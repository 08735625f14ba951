#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::standin {

enum class InboundProtocol { http, socks };

struct Inbound {
    std::string tag;
    // A numeric loopback address.
    std::string listen;
    std::uint16_t port = 0;
    InboundProtocol protocol = InboundProtocol::http;
};

// A TUN inbound: the device's name and its first gateway address ("198.18.0.1/30").
struct TunInbound {
    std::string name;
    std::string gateway;
};

// What the stand-in takes from a configuration document: its HTTP and SOCKS inbounds, and
// the first TUN inbound. Inbounds of other protocols are skipped.
struct StandinDocument {
    std::vector<Inbound> inbounds;
    std::optional<TunInbound> tun;
};

// Reads the document; on refusal gives nothing and puts the reason in `error`. The document
// must be a JSON object with an "inbounds" list; every HTTP or SOCKS inbound needs a port
// of 1 to 65535 and may listen on a loopback address only (the stand-in never serves
// other hosts). An inbound without "listen" listens on 127.0.0.1.
std::optional<StandinDocument> readStandinDocument(std::string_view text, std::string& error);

}  // namespace orvanel::standin
