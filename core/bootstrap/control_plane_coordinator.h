#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app_core/async/serial_chain.h"
#include "core/app_core/instant.h"
#include "core/app_core/model.h"
#include "core/bootstrap/bootstrap_manifest.h"
#include "core/bootstrap/bootstrap_seed_resolver.h"
#include "core/bootstrap/control_plane_state_store.h"
#include "core/bootstrap/endpoint_failover_coordinator.h"
#include "core/bootstrap/manifest_verifier.h"
#include "core/bootstrap/ready_session.h"
#include "core/brand_config/brand_config.h"

namespace orvanel {

struct ControlPlaneManifest {
    BootstrapManifest manifest;
};

// Receives a failed write of the last good endpoint id: a failure of the cache that the
// application records (diagnostics); the sign-in that caused it still completes.
using CacheWriteFailureHook = std::function<void(std::exception_ptr)>;

// Resolves the manifest (remote seeds, then the cached envelope, then the built-in one,
// the rollback floor applied to all three), persists what a remote success teaches, and
// signs in through endpoint failover.
//
// Every load and save of the state runs one at a time, and a save merges with what is
// stored then: overlapping resolutions never lower the floor nor write back an older
// envelope.
class ControlPlaneCoordinator {
public:
    ControlPlaneCoordinator(BrandConfig brand, std::shared_ptr<const BootstrapSeedResolver> seedResolver,
                            ManifestVerifier verifier,
                            std::shared_ptr<const EndpointFailoverCoordinator> failover,
                            std::shared_ptr<ControlPlaneStateStore> stateStore,
                            std::string builtInEnvelopeJson, CacheWriteFailureHook onCacheWriteFailed = {});
    ControlPlaneCoordinator(const ControlPlaneCoordinator&) = delete;
    ControlPlaneCoordinator& operator=(const ControlPlaneCoordinator&) = delete;

    // Resolves anew on every call; nothing is kept in memory. Failure: BootstrapUnavailable
    // whose cause is the seeds' failure, or a failure of the state store.
    QCoro::Task<ControlPlaneManifest> resolveManifest(Instant now);

    // Resolves the manifest, then signs in through the failover coordinator, and stores the
    // winning endpoint's id when it differs from the stored one.
    QCoro::Task<ControlPlaneSession> establishSession(LoginCredentials credentials, Instant now);

private:
    struct _ResolvedManifest {
        BootstrapManifest manifest;
        std::string envelopeJson;
        ManifestSource source;
        std::optional<std::string> seed;  // remote only
    };
    struct _PersistedResolution {
        ControlPlaneState state;
        _ResolvedManifest resolved;
    };
    using _StateUpdate = std::function<ControlPlaneState(const ControlPlaneState&)>;

    QCoro::Task<_PersistedResolution> _resolvePersisted(Instant now);
    QCoro::Task<_ResolvedManifest> _resolveWithFallback(Instant now, ControlPlaneState state);
    QCoro::Task<std::optional<ControlPlaneState>> _loadState();
    QCoro::Task<void> _updateState(_StateUpdate update);

    static QCoro::Task<void> _loadInto(std::shared_ptr<ControlPlaneStateStore> store,
                                       std::shared_ptr<std::optional<ControlPlaneState>> out);
    static QCoro::Task<void> _loadUpdateSave(std::shared_ptr<ControlPlaneStateStore> store,
                                             _StateUpdate update);

    BrandConfig _brand;
    std::shared_ptr<const BootstrapSeedResolver> _seedResolver;
    ManifestVerifier _verifier;
    std::shared_ptr<const EndpointFailoverCoordinator> _failover;
    std::shared_ptr<ControlPlaneStateStore> _stateStore;
    std::string _builtInEnvelopeJson;
    CacheWriteFailureHook _onCacheWriteFailed;
    SerialChain _stateAccess;
};

}  // namespace orvanel
