/*
 * Resolves the signed control-plane manifest and signs in over it, keeping the persisted state in
 * step. Both public calls go through _resolvePersisted. It loads the state, tries remote
 * discovery, then the cached envelope, then the built-in one. On a remote success it merges the
 * new envelope, sequence and seed into the store. establishSession then hands that manifest to the
 * failover coordinator and records the winning endpoint's id when it differs from the stored one.
 * Every store access is queued on _stateAccess, and each write reloads the stored state and
 * applies an update function to it, so concurrent calls merge rather than overwrite.
 */
#include "core/bootstrap/control_plane_coordinator.h"

#include "core/app_core/failures.h"

namespace orvanel {

ControlPlaneCoordinator::ControlPlaneCoordinator(BrandConfig brand,
                                                 std::shared_ptr<const BootstrapSeedResolver> seedResolver,
                                                 ManifestVerifier verifier,
                                                 std::shared_ptr<const EndpointFailoverCoordinator> failover,
                                                 std::shared_ptr<ControlPlaneStateStore> stateStore,
                                                 std::string builtInEnvelopeJson,
                                                 CacheWriteFailureHook onCacheWriteFailed)
    : _brand(std::move(brand)),
      _seedResolver(std::move(seedResolver)),
      _verifier(std::move(verifier)),
      _failover(std::move(failover)),
      _stateStore(std::move(stateStore)),
      _builtInEnvelopeJson(std::move(builtInEnvelopeJson)),
      _onCacheWriteFailed(std::move(onCacheWriteFailed)) {}

// The persisted state resolved here is discarded; only the manifest reaches the caller.
QCoro::Task<ControlPlaneManifest> ControlPlaneCoordinator::resolveManifest(Instant now) {
    auto persisted = co_await _resolvePersisted(now);
    co_return ControlPlaneManifest{std::move(persisted.resolved.manifest)};
}

QCoro::Task<ControlPlaneSession> ControlPlaneCoordinator::establishSession(LoginCredentials credentials,
                                                                           Instant now) {
    auto persisted = co_await _resolvePersisted(now);
    auto ready = co_await _failover->login(std::move(credentials), persisted.resolved.manifest, now);
    // Compares with the state loaded at the start of this call, not with what is stored now. An
    // equal id skips the write entirely; a stored id that is absent always leads to a write.
    if (ready.endpoint.id != persisted.state.lastKnownGoodEndpointId) {
        // Any exception from the write, not only an AppFailure, is captured and handed to the
        // hook. With no hook set it is dropped and the session is still returned.
        std::exception_ptr writeFailure;
        try {
            // The update touches only the endpoint id and is applied to whatever is stored when
            // the write runs, so a manifest saved meanwhile by another call is kept.
            _StateUpdate update = [endpointId = ready.endpoint.id](const ControlPlaneState& stored) {
                return stored.copyWith({.lastKnownGoodEndpointId = endpointId});
            };
            co_await _updateState(std::move(update));
        } catch (...) {
            writeFailure = std::current_exception();
        }
        // The user is signed in: a cache that cannot be written does not undo that.
        if (writeFailure && _onCacheWriteFailed) _onCacheWriteFailed(writeFailure);
    }
    // The session carries the manifest's source, so the caller can tell a remote manifest from a
    // cached or built-in one.
    co_return ControlPlaneSession{std::move(ready), persisted.resolved.source};
}

QCoro::Task<ControlPlaneCoordinator::_PersistedResolution> ControlPlaneCoordinator::_resolvePersisted(
    Instant now) {
    // An absent store entry becomes the empty state: no floor, no seed and no cache, so the
    // verifier accepts any sequence.
    auto loaded = co_await _loadState();
    ControlPlaneState state = loaded.value_or(ControlPlaneState{});
    auto resolved = co_await _resolveWithFallback(now, state);
    // Only a remote result writes to the store; cached and built-in results change nothing there.
    if (resolved.source == ManifestSource::remote) {
        // The local copy is updated unconditionally for the caller. The store write goes through
        // withAcceptedManifest, which keeps a higher sequence already stored, so the returned
        // state can differ from what ends up stored.
        state = state.copyWith({.cachedEnvelopeJson = resolved.envelopeJson,
                                .lastAcceptedSequence = resolved.manifest.sequence,
                                .lastKnownGoodSeed = resolved.seed});
        _StateUpdate update = [envelope = resolved.envelopeJson, sequence = resolved.manifest.sequence,
                               seed =
                                   resolved.seed.value_or(std::string{})](const ControlPlaneState& stored) {
            return stored.withAcceptedManifest(envelope, sequence, seed);
        };
        co_await _updateState(std::move(update));
    }
    co_return _PersistedResolution{std::move(state), std::move(resolved)};
}

QCoro::Task<ControlPlaneCoordinator::_ResolvedManifest> ControlPlaneCoordinator::_resolveWithFallback(
    Instant now, ControlPlaneState state) {
    // One floor, the stored last accepted sequence, gates all three sources, so a sequence below
    // it is refused even from the built-in envelope.
    const std::optional<std::int64_t> floor = state.lastAcceptedSequence;
    std::exception_ptr remoteFailure;
    try {
        // Only an AppFailure falls back to the local envelopes; any other exception from discovery
        // leaves this call.
        auto discovery = co_await _seedResolver->discover(_brand, floor, state.lastKnownGoodSeed, now);
        co_return _ResolvedManifest{std::move(discovery.manifest), std::move(discovery.envelopeJson),
                                    ManifestSource::remote, std::move(discovery.seed)};
    } catch (const AppFailure&) {
        remoteFailure = std::current_exception();
    }

    // The cached envelope is verified again on each call, since expiry depends on now. A refusal
    // falls through to the built-in envelope.
    if (state.cachedEnvelopeJson) {
        try {
            auto manifest = _verifier.verify(*state.cachedEnvelopeJson, floor, now);
            co_return _ResolvedManifest{std::move(manifest), *state.cachedEnvelopeJson,
                                        ManifestSource::cached, std::nullopt};
        } catch (const IntegrityFailure&) {
            // Refused: the built-in envelope is the last resort.
        }
    }

    try {
        auto manifest = _verifier.verify(_builtInEnvelopeJson, floor, now);
        co_return _ResolvedManifest{std::move(manifest), _builtInEnvelopeJson, ManifestSource::builtIn,
                                    std::nullopt};
    } catch (const IntegrityFailure&) {
        // remoteFailure is always set here, because reaching this point means discovery threw an
        // AppFailure. The built-in envelope's own IntegrityFailure is discarded in favour of the
        // seeds' failure.
        throw BootstrapUnavailable(causeFromException(remoteFailure));
    }
}

QCoro::Task<std::optional<ControlPlaneState>> ControlPlaneCoordinator::_loadState() {
    // The queued operation returns no value, so the load writes into a shared slot that this
    // coroutine reads once the run completes.
    auto out = std::make_shared<std::optional<ControlPlaneState>>();
    std::function<QCoro::Task<void>()> operation = [store = _stateStore, out]() {
        return _loadInto(store, out);
    };
    co_await _stateAccess.run(std::move(operation));
    co_return std::move(*out);
}

QCoro::Task<void> ControlPlaneCoordinator::_updateState(_StateUpdate update) {
    // The store and the update are captured by value, so the queued operation holds everything it
    // needs on its own.
    std::function<QCoro::Task<void>()> operation = [store = _stateStore, update = std::move(update)]() {
        return _loadUpdateSave(store, update);
    };
    co_await _stateAccess.run(std::move(operation));
}

QCoro::Task<void> ControlPlaneCoordinator::_loadInto(std::shared_ptr<ControlPlaneStateStore> store,
                                                     std::shared_ptr<std::optional<ControlPlaneState>> out) {
    auto loaded = co_await store->load();
    *out = std::move(loaded);
}

// Load, update and save form one queued operation, so no other access to the store runs between
// the read and the write. An absent entry is updated starting from the empty state.
QCoro::Task<void> ControlPlaneCoordinator::_loadUpdateSave(std::shared_ptr<ControlPlaneStateStore> store,
                                                           _StateUpdate update) {
    auto stored = co_await store->load();
    ControlPlaneState next = update(stored.value_or(ControlPlaneState{}));
    co_await store->save(std::move(next));
}

}  // namespace orvanel
