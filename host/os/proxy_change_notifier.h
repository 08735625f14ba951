#pragma once

#include <cstdint>

namespace orvanel::os {

// Tells the system that the current user's proxy settings changed. Windows: WinINet
// INTERNET_OPTION_SETTINGS_CHANGED then INTERNET_OPTION_REFRESH for the whole process, then
// WM_SETTINGCHANGE broadcast to all top-level windows with lParam pointing at the Internet
// Settings key path, SMTO_ABORTIFHUNG, 1,000 ms. Results are not
// examined. Linux: nothing reads these settings, so it only counts the notifications.
void NotifyProxySettingsChanged();

// How many notifications this process has made (both backends count).
std::uint64_t ProxySettingsNotificationCount();

}  // namespace orvanel::os
