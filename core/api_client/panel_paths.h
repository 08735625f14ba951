/*
 * Fixed request paths of the panel API; each begins with "/", and the gateway tests show that it
 * replaces the base address's own path rather than being appended to it. kAppLogin is tried first;
 * a 404 or 405 there sends the same body to kLogin, and the token then no longer uses kAppNodes.
 */
#pragma once

#include <string_view>

// The panel API's request paths, resolved against an endpoint's base address.
namespace orvanel::panel_paths {

inline constexpr std::string_view kGuestConfig = "/api/v1/guest/comm/config";
inline constexpr std::string_view kAppLogin = "/api/v1/passport/auth/appLogin";
inline constexpr std::string_view kLogin = "/api/v1/passport/auth/login";
inline constexpr std::string_view kUserInfo = "/api/v1/user/info";
inline constexpr std::string_view kSubscribe = "/api/v1/user/getSubscribe";
inline constexpr std::string_view kAppNodes = "/api/v1/user/app/nodes";
inline constexpr std::string_view kInviteFetch = "/api/v1/user/invite/fetch";
inline constexpr std::string_view kInviteSave = "/api/v1/user/invite/save";
inline constexpr std::string_view kNoticeFetch = "/api/v1/user/notice/fetch";
inline constexpr std::string_view kQuickLogin = "/api/v1/passport/auth/getQuickLoginUrl";
inline constexpr std::string_view kClientVersion = "/api/v1/client/app/getVersion";

}  // namespace orvanel::panel_paths
