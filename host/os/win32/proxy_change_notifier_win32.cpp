#include <windows.h>
// After windows.h.
#include <wininet.h>

#include <atomic>

#include "host/os/proxy_change_notifier.h"

namespace orvanel::os {
namespace {

std::atomic<std::uint64_t> notifications{0};

}  // namespace

void NotifyProxySettingsChanged() {
    // WinINet in this process first, then every top-level window, so that programs that
    // cache the settings read them again. A hung window costs at most the time-out.
    ::InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    ::InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
    static const wchar_t kInternetSettings[] =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(kInternetSettings),
                          SMTO_ABORTIFHUNG, 1000, nullptr);
    notifications.fetch_add(1);
}

std::uint64_t ProxySettingsNotificationCount() {
    return notifications.load();
}

}  // namespace orvanel::os
