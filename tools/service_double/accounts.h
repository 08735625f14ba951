#pragma once

// The accounts the service double knows unless its configuration replaces them. Tests
// sign in with these; all share one password.
namespace orvanel::service_double::accounts {

inline constexpr const char* kPassword = "double-password";

inline constexpr const char* kActive = "active@double.test";      // plan, quota left, 30 days, 3 nodes
inline constexpr const char* kInactive = "inactive@double.test";  // no plan
inline constexpr const char* kExpired = "expired@double.test";    // plan ended yesterday
inline constexpr const char* kHugeQuota = "huge@double.test";     // quota of 2^63 - 1 bytes
inline constexpr const char* kManyNodes = "many@double.test";     // 500 nodes
inline constexpr const char* kBanned = "banned@double.test";      // "banned": 1

inline constexpr int kActiveNodeCount = 3;
inline constexpr int kManyNodeCount = 500;

}  // namespace orvanel::service_double::accounts
