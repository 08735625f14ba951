// Update hints: the check after sign-in, and the last known download offered on the
// sign-in screen when the service could not be reached.
#include "apps/client/application/account_rules.h"
#include "apps/client/application/session_controller.h"
#include "core/app_core/async/with_timeout.h"

namespace orvanel {

// It runs after sign-in. The session generation is captured so that an answer arriving after a
// sign-out or a new sign-in is dropped. A failed check ends silently. A newer version becomes the
// pending update. On windows, for account sessions, the answer is also saved to the download
// cache.
QCoro::Task<void> SessionController::checkForUpdate() {
    auto self = shared_from_this();
    if (!_snapshot) co_return;
    const std::uint64_t generation = _sessionGeneration;
    std::optional<ClientUpdateInfo> answer;
    try {
        auto checking = _sessionService->checkForUpdate();
        auto checked = co_await std::move(checking);
        answer = std::move(checked);
    } catch (...) {
        // An update check never reports.
        co_return;
    }
    // A disposed controller, a changed generation or an empty answer all end the check before any
    // state changes.
    if (_disposed || generation != _sessionGeneration || !answer) co_return;
    if (isNewerVersion(answer->version, _clientVersion)) {
        _pendingUpdate = answer;
        _notify();
    }
    // Disposal and generation are checked again before the save, because the notification above
    // has run.
    if (_disposed || generation != _sessionGeneration || _clientPlatform != "windows") co_return;
    // Kept whether or not it is newer: the sign-in screen offers only a newer one.
    if (_sessionKind != SessionKind::account || !_windowsUpdateDownloadCache) co_return;
    std::optional<ClientUpdateInfo> saved;
    try {
        const auto cache = _windowsUpdateDownloadCache;
        auto saving = cache->save(*answer);
        auto result = co_await std::move(saving);
        saved = std::move(result);
    } catch (...) {
        co_return;
    }
    // The saved value is adopted only if the session is still the one the check began in after the
    // save's suspension.
    if (saved && !_disposed && generation == _sessionGeneration) _cachedUpdateDownload = std::move(saved);
}

// Hands the pending update out once. Moving from an optional leaves it engaged, so the reset makes
// a second call return nothing.
std::optional<ClientUpdateInfo> SessionController::takePendingUpdate() {
    auto taken = std::move(_pendingUpdate);
    _pendingUpdate.reset();
    _notify();
    return taken;
}

QCoro::Task<void> SessionController::openUpdateUrl(ClientUpdateInfo info) {
    auto self = shared_from_this();
    if (!info.downloadUrl) co_return;
    auto opening = _registrationService->openExternal(*info.downloadUrl);
    co_await std::move(opening);
}

// Reads the cached download under the updateCacheRead timeout. No cache, a failure or a timeout
// leaves `cached` empty, which then clears `_cachedUpdateDownload`.
QCoro::Task<void> SessionController::_reloadUpdateCache() {
    auto self = shared_from_this();
    std::optional<ClientUpdateInfo> cached;
    if (_windowsUpdateDownloadCache) {
        try {
            const auto cache = _windowsUpdateDownloadCache;
            auto reading = withTimeout(cache->read(), _timings.updateCacheRead);
            auto value = co_await std::move(reading);
            cached = std::move(value);
        } catch (...) {
            // No hint then.
        }
    }
    _cachedUpdateDownload = std::move(cached);
}

std::optional<ClientUpdateInfo> SessionController::loginUpdateHint() const {
    // A hint is given only on windows while signed out, after an unreachable bootstrap set the
    // prompt, and only with one of the two error codes below.
    if (_clientPlatform != "windows" || _snapshot || !_bootstrapUpdatePrompt) return std::nullopt;
    if (_errorCode != "bootstrap_unavailable" && _errorCode != "failover_exhausted") return std::nullopt;
    if (!_cachedUpdateDownload) return std::nullopt;
    return sanitizeUpdateInfo(*_cachedUpdateDownload);
}

bool SessionController::loginUpdateAvailable() const {
    const auto hint = loginUpdateHint();
    // The hint alone is not enough: its version must also pass the strict comparison against the
    // running client.
    return hint && isNewerStrictVersion(hint->version, _clientVersion);
}

// Reloads the cache before opening so the latest saved download is used. Busy and the hint are
// checked again after the reload's suspension. It returns false when busy, without a hint or URL,
// or when opening fails or times out.
QCoro::Task<bool> SessionController::openDownloadPage() {
    auto self = shared_from_this();
    if (_busy || !loginUpdateHint()) co_return false;
    auto reloading = _reloadUpdateCache();
    co_await std::move(reloading);
    _notify();
    const auto hint = loginUpdateHint();
    if (_busy || !hint || !hint->downloadUrl) co_return false;
    try {
        auto opening =
            withTimeout(_registrationService->openExternal(*hint->downloadUrl), _timings.portalTimeout);
        co_await std::move(opening);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

}  // namespace orvanel
