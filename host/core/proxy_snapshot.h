#pragma once

#include <array>
#include <chrono>
#include <string_view>

#include "host/core/host_result.h"
#include "host/core/host_system.h"

namespace orvanel::host {

inline constexpr char kInternetSettingsKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr char kProxySnapshotKey[] = "Software\\Orvanel\\ProxyBackup";
// Cross-process: a new UI process and a late watchdog never save or restore at once.
inline constexpr char kProxySnapshotLockName[] = "Orvanel.ProxySnapshot";

// The Internet Settings values the snapshot keeps, in the order it writes and restores them.
inline constexpr std::array<std::string_view, 5> kProxyValueNames = {
    "ProxyEnable", "ProxyServer", "ProxyOverride", "AutoConfigURL", "AutoDetect"};

inline constexpr char kSnapshotRestoreEarlierFailed[] = "Could not restore an earlier proxy snapshot.";
inline constexpr char kSnapshotCreateFailed[] = "Could not create the proxy restoration snapshot.";
inline constexpr char kSnapshotSaveIncomplete[] = "Could not save the complete proxy restoration snapshot.";
inline constexpr char kSnapshotOpenFailed[] = "Could not open the proxy restoration snapshot.";
inline constexpr char kProxySettingsOpenFailed[] = "Could not open the current-user proxy settings.";
inline constexpr char kSnapshotRestoreIncomplete[] = "Could not restore every previous proxy setting.";

// The copy of the user's proxy values that makes system-proxy mode reversible. It lives in
// the registry under kProxySnapshotKey: per name a REG_DWORD name + "_present", the value
// itself (type and bytes unchanged) when it existed, and "Active" = 1 written last. Only a
// snapshot with "Active" = 1 is complete; an incomplete one is deleted without touching the
// proxy settings. Save and restore each run under the named lock kProxySnapshotLockName; a
// wait beyond `lockWait` fails with the operation's first message.
class ProxySnapshot {
public:
    ProxySnapshot(HostSystem& system, std::chrono::milliseconds lockWait)
        : _system(system), _lockWait(lockWait) {}

    // Puts back an earlier snapshot first (under the same lock), so that the host's own
    // values are never saved as the user's, then copies the current values.
    HostResult SaveProxySnapshot();
    // Copies a complete snapshot back into Internet Settings, deletes it and tells the system.
    // No snapshot: success without a notification.
    HostResult RestoreProxySnapshot();

private:
    HostResult _restoreLocked();

    HostSystem& _system;
    std::chrono::milliseconds _lockWait;
};

}  // namespace orvanel::host
