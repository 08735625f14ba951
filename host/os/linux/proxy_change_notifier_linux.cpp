#include <atomic>

#include "host/os/proxy_change_notifier.h"

namespace orvanel::os {
namespace {

std::atomic<std::uint64_t> notifications{0};

}  // namespace

// Nothing on Linux reads the registry stand-in's proxy values, so there is nobody to tell;
// the count lets tests see that a notification was made.
void NotifyProxySettingsChanged() {
    notifications.fetch_add(1);
}

std::uint64_t ProxySettingsNotificationCount() {
    return notifications.load();
}

}  // namespace orvanel::os
