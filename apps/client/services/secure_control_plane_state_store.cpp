/*
 * Stores the control-plane state as JSON text under one key of the public state storage. load
 * parses it back and removes the key when the bytes are not valid UTF-8 or fromJson raises
 * IntegrityFailure, so damaged state is dropped once rather than met again.
 */
#include "apps/client/services/secure_control_plane_state_store.h"

#include "core/app_core/failures.h"
#include "core/app_core/utf8.h"

namespace orvanel {
namespace {

// The stored state, or nothing when its bytes are malformed or fail a check.
std::optional<ControlPlaneState> parsed(const QByteArray& bytes) {
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    if (!isValidUtf8(text)) return std::nullopt;
    try {
        return ControlPlaneState::fromJson(text);
    } catch (const IntegrityFailure&) {
        return std::nullopt;
    }
}

}  // namespace

SecureControlPlaneStateStore::SecureControlPlaneStateStore(WindowsPublicStateStorage storage)
    : _storage(std::move(storage)) {}

QCoro::Task<std::optional<ControlPlaneState>> SecureControlPlaneStateStore::load() {
    auto stored = co_await _storage.read(kKey);
    if (!stored) co_return std::nullopt;
    auto state = parsed(*stored);
    // The damaged value is removed before nothing is returned; an error from the removal passes to
    // the caller.
    if (!state) co_await _storage.remove(kKey);
    co_return state;
}

QCoro::Task<void> SecureControlPlaneStateStore::save(ControlPlaneState state) {
    const std::string text = state.toJson();
    // Replaces whatever was stored under the key.
    co_await _storage.write(kKey, QByteArray(text.data(), qsizetype(text.size())));
}

}  // namespace orvanel
