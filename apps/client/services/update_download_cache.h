#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "apps/client/platform/protected_storage.h"
#include "core/app_core/failures.h"
#include "core/app_core/model.h"

namespace orvanel {

// Valid update information: the version trimmed to 1..128 characters, and a download
// address with the scheme https, a host, no user information and at most 4,096 characters.
// Nothing when either fails.
std::optional<ClientUpdateInfo> sanitizeUpdateInfo(const ClientUpdateInfo& info);

// True when both texts are strict versions ("1.2.3", "v1.2.3", "1.2.3+build") and the
// candidate is higher. Pre-release suffixes and leading zeros are not strict versions.
bool isNewerStrictVersion(std::string_view candidate, std::string_view current);

// True when a sign-in failure consists only of network-type failures.
bool isBootstrapUnreachable(const AppFailure& failure);
bool isBootstrapUnreachable(const std::exception_ptr& failure);

// The last known client download, kept protected so that the sign-in screen can offer it.
class WindowsUpdateDownloadCache {
public:
    static constexpr char kKey[] = "windows.update-download.v1";
    static constexpr std::size_t kReadLimit = 16'384;

    explicit WindowsUpdateDownloadCache(std::shared_ptr<const ProtectedStorage> storage);

    // Stores the sanitised information and gives it; invalid information writes nothing.
    QCoro::Task<std::optional<ClientUpdateInfo>> save(ClientUpdateInfo info) const;

    // The stored information, or nothing when none or when it is unusable. Errors of the
    // protected storage itself pass to the caller.
    QCoro::Task<std::optional<ClientUpdateInfo>> read() const;

private:
    std::shared_ptr<const ProtectedStorage> _storage;
};

}  // namespace orvanel
