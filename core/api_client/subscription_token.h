#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanel {

// The token of a subscription address: its query parameter "token" (trimmed) when not
// empty, else the path segment after the last non-empty segment "subscribe" (trimmed)
// when there is one and it is not empty, else nothing.
std::optional<std::string> subscriptionTokenOf(std::string_view address);

}  // namespace orvanel
