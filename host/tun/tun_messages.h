#pragma once

#include <string_view>

// The texts the TUN pipe's two ends show. Both the host and the service use them as they stand.
namespace orvanel::tun {

inline constexpr std::string_view kServiceUnavailable = "The Orvanel TUN service is unavailable.";
inline constexpr std::string_view kCouldNotConnect = "Could not connect to the Orvanel TUN service.";
inline constexpr std::string_view kInvalidResponse = "The TUN service returned an invalid response.";
inline constexpr std::string_view kUnauthorized = "Unauthorized or invalid service request.";
inline constexpr std::string_view kIncompleteRequest = "Incomplete request.";
inline constexpr std::string_view kRejectedByAllowlist =
    "The TUN configuration was rejected by the service allowlist.";

}  // namespace orvanel::tun
