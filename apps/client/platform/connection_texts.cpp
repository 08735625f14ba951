/*
 * Converts host texts into the connection status and system event enums, and system events back
 * into text. Unknown status texts fall back to disconnected, while unknown event texts give
 * nothing.
 */
#include "apps/client/platform/connection_texts.h"

namespace orvanel {

ConnectionStatus parseStatus(std::string_view text) {
    if (text == "connecting" || text == "reasserting") return ConnectionStatus::connecting;
    if (text == "connected") return ConnectionStatus::connected;
    if (text == "disconnecting") return ConnectionStatus::disconnecting;
    if (text == "invalid" || text == "error") return ConnectionStatus::error;
    return ConnectionStatus::disconnected;
}

// Matching against memberName keeps the four texts in one place, so
// parseSystemEvent(memberName(e)) gives e back.
std::optional<SystemEvent> parseSystemEvent(std::string_view text) {
    for (SystemEvent event : {SystemEvent::sleep, SystemEvent::wake, SystemEvent::networkAvailable,
                              SystemEvent::networkUnavailable}) {
        if (text == memberName(event)) return event;
    }
    return std::nullopt;
}

std::string_view memberName(SystemEvent event) {
    switch (event) {
        case SystemEvent::sleep:
            return "sleep";
        case SystemEvent::wake:
            return "wake";
        case SystemEvent::networkAvailable:
            return "networkAvailable";
        case SystemEvent::networkUnavailable:
            return "networkUnavailable";
    }
    // Reached only by a value outside the four enumerators, which is then named "sleep".
    return "sleep";
}

// For example, networkAvailable gives "SystemEvent.networkAvailable".
std::string toString(SystemEvent event) {
    return "SystemEvent." + std::string(memberName(event));
}

}  // namespace orvanel
