#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel::os {

// Linux gives each account a SID of the form "S-1-22-1-<uid>" (the form Samba uses for Unix
// users), so that the TUN service's records read the same on both systems.
std::string TunSidOfUid(std::uint32_t uid);
// The uid of such a SID; nothing for any other text (no sign, no leading zero, no spaces,
// at most 32 bits).
std::optional<std::uint32_t> UidOfTunSid(std::string_view sid);

}  // namespace orvanel::os
