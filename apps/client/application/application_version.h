#pragma once

namespace orvanel {

// The version of this client, compared with the versions the service announces.
inline constexpr char kApplicationVersion[] = "1.0.1";

}  // namespace orvanel
