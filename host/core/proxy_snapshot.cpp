/*
 * Copies the current user's proxy values from Internet Settings into a snapshot key and puts them
 * back, so system-proxy mode can be undone. Undoing can happen in another process. Both public
 * methods take the cross-process named lock and share _restoreLocked. Save runs it first, so a
 * leftover complete snapshot is applied before the current values are copied. A restore stops at
 * the first value it cannot put back and keeps the snapshot, so a later call can finish it.
 */
#include "host/core/proxy_snapshot.h"

#include <string>

namespace orvanel::host {
namespace {

// Example: "ProxyServer" gives "ProxyServer_present".
std::string PresentName(std::string_view name) {
    return std::string(name) + "_present";
}

// A 4-byte value read as a number; nothing when it cannot be read or is absent.
std::optional<std::uint32_t> ReadDword(os::RegistryKey& key, std::string_view name) {
    std::optional<os::RegistryValue> value;
    if (!key.QueryValue(name, value).ok() || !value) return std::nullopt;
    return os::RegistryDwordOf(*value);
}

bool WriteDword(os::RegistryKey& key, std::string_view name, std::uint32_t number) {
    const auto value = os::RegistryDword(number);
    return key.SetValue(name, value.type, value.data).ok();
}

}  // namespace

HostResult ProxySnapshot::SaveProxySnapshot() {
    std::unique_ptr<os::NamedLock> lock;
    // Failing to take the lock reports the earlier-restore message, because save could not check
    // for an earlier snapshot.
    if (!_system.acquireNamedLock(kProxySnapshotLockName, _lockWait, lock).ok())
        return HostResult::Failure(kSnapshotRestoreEarlierFailed);
    // Save stops before touching the snapshot key, so an earlier snapshot that could not be
    // applied stays for a later restore.
    if (!_restoreLocked().ok) return HostResult::Failure(kSnapshotRestoreEarlierFailed);

    auto& registry = _system.registry();
    std::unique_ptr<os::RegistryKey> settings;
    std::unique_ptr<os::RegistryKey> snapshot;
    if (!registry.OpenKey(kInternetSettingsKey, os::RegistryAccess::queryValues, settings).ok() ||
        !registry.CreateKey(kProxySnapshotKey, snapshot).ok()) {
        return HostResult::Failure(kSnapshotCreateFailed);
    }
    bool complete = true;
    for (const auto name : kProxyValueNames) {
        std::optional<os::RegistryValue> value;
        // For each name, the presence flag is written before the value. For example, a missing
        // AutoConfigURL gives AutoConfigURL_present = 0 and no AutoConfigURL entry. Any failed
        // query or write ends the loop.
        if (!settings->QueryValue(name, value).ok() ||
            !WriteDword(*snapshot, PresentName(name), value ? 1 : 0) ||
            (value && !snapshot->SetValue(name, value->type, value->data).ok())) {
            complete = false;
            break;
        }
    }
    // Because && short-circuits, "Active" is written only after all five names were saved.
    complete = complete && WriteDword(*snapshot, "Active", 1);
    settings.reset();
    snapshot.reset();
    if (!complete) {
        // The incomplete snapshot is removed here. If this delete fails, the snapshot still lacks
        // "Active", and a later restore discards it.
        registry.DeleteKeyTree(kProxySnapshotKey);
        return HostResult::Failure(kSnapshotSaveIncomplete);
    }
    return HostResult::Success();
}

HostResult ProxySnapshot::RestoreProxySnapshot() {
    std::unique_ptr<os::NamedLock> lock;
    if (!_system.acquireNamedLock(kProxySnapshotLockName, _lockWait, lock).ok())
        return HostResult::Failure(kSnapshotOpenFailed);
    return _restoreLocked();
}

HostResult ProxySnapshot::_restoreLocked() {
    auto& registry = _system.registry();
    std::unique_ptr<os::RegistryKey> snapshot;
    if (const auto opened = registry.OpenKey(kProxySnapshotKey, os::RegistryAccess::queryValues, snapshot);
        !opened.ok()) {
        // With no snapshot key there is nothing to put back: success, and no proxy-change
        // notification.
        if (os::IsNotFound(opened)) return HostResult::Success();
        return HostResult::Failure(kSnapshotOpenFailed);
    }
    // ReadDword returns nothing for a missing or unreadable value, which is also not 1, so such a
    // snapshot is discarded too.
    if (ReadDword(*snapshot, "Active") != 1u) {
        // Created but never completed: the proxy settings were not changed after it.
        snapshot.reset();
        registry.DeleteKeyTree(kProxySnapshotKey);
        return HostResult::Success();
    }
    std::unique_ptr<os::RegistryKey> settings;
    if (!registry.OpenKey(kInternetSettingsKey, os::RegistryAccess::setValues, settings).ok())
        return HostResult::Failure(kProxySettingsOpenFailed);

    bool restored = true;
    for (const auto name : kProxyValueNames) {
        // A missing presence flag counts as a failure instead of a guess.
        const auto present = ReadDword(*snapshot, PresentName(name));
        if (!present) {
            restored = false;
        } else if (*present == 0) {
            const auto deleted = settings->DeleteValue(name);
            restored = deleted.ok() || os::IsNotFound(deleted);
        } else {
            std::optional<os::RegistryValue> saved;
            restored = snapshot->QueryValue(name, saved).ok() && saved &&
                       settings->SetValue(name, saved->type, saved->data).ok();
        }
        // Values already written stay changed, and the snapshot is kept for a retry.
        if (!restored) break;
    }
    settings.reset();
    snapshot.reset();
    if (!restored) return HostResult::Failure(kSnapshotRestoreIncomplete);
    // The snapshot is deleted and the system notified only after every value was put back.
    registry.DeleteKeyTree(kProxySnapshotKey);
    _system.notifyProxySettingsChanged();
    return HostResult::Success();
}

}  // namespace orvanel::host
