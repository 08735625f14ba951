#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_core/model.h"

namespace orvanel {

// The host's status text as a ConnectionStatus (exact, case-sensitive): "connecting" and
// "reasserting" are connecting, "connected" is connected, "disconnecting" is disconnecting,
// "invalid" and "error" are error, and any other text is disconnected.
ConnectionStatus parseStatus(std::string_view text);

enum class SystemEvent { sleep, wake, networkAvailable, networkUnavailable };

// "sleep", "wake", "networkAvailable", "networkUnavailable" (exact); nothing for others.
std::optional<SystemEvent> parseSystemEvent(std::string_view text);
std::string_view memberName(SystemEvent event);
// "SystemEvent.sleep"
std::string toString(SystemEvent event);

}  // namespace orvanel
