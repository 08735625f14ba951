/*
 * Builds the Windows client's object graph and returns its session controller. The steps run in
 * numbered order because each one takes what the earlier steps made. The brand feeds the verifier,
 * the transport feeds the fetcher and the gateway factory, and one control plane is shared by the
 * session and registration services. Every set field of CompositionOptions replaces the product's
 * default at its step. The brand, transport and diagnostics defaults are function-local statics
 * shared by every build in the process.
 */
#include "apps/client/config/app_dependencies.h"

#include <stdexcept>

#include "apps/client/platform/protected_storage.h"
#include "apps/client/platform/public_state_storage.h"
#include "apps/client/platform/windows_protected_storage.h"
#include "apps/client/platform/windows_system_event_service.h"
#include "apps/client/platform/windows_vpn_platform.h"
#include "apps/client/services/control_plane_coordination.h"
#include "apps/client/services/node_probe_xray.h"
#include "apps/client/services/notice_state_store.h"
#include "apps/client/services/remembered_login_store.h"
#include "apps/client/services/secure_control_plane_state_store.h"
#include "apps/client/services/update_download_cache.h"
#include "apps/client/services/windows_tunnel_service.h"
#include "core/api_client/io_http_transport.h"
#include "core/api_client/xiaov2b_gateway.h"
#include "core/app_core/async/spawn.h"
#include "core/bootstrap/bootstrap_seed_resolver.h"
#include "core/bootstrap/control_plane_coordinator.h"
#include "core/bootstrap/endpoint_failover_coordinator.h"
#include "core/bootstrap/manifest_fetcher.h"
#include "core/bootstrap/manifest_verifier.h"
#include "core/brand_config/product_brand.h"

namespace orvanel {
namespace {

// The default for both the URL launcher and the support-window opener: it answers false for any
// address.
QCoro::Task<bool> cannotOpen(std::string) {
    co_return false;
}

// Wraps the record call in its own coroutine so the cache hook can spawn it and return at once.
// Taking the service's shared_ptr by value keeps the service alive while the task runs.
QCoro::Task<void> recordQuietly(std::shared_ptr<LocalDiagnosticService> diagnostics, std::string event) {
    auto recording = diagnostics->record(std::move(event));
    co_await std::move(recording);
}

// Created on the first call and returned to every later one, so all builds without a transport
// override share one transport.
std::shared_ptr<const HttpTransport> sharedTransport() {
    static const std::shared_ptr<const HttpTransport> transport = std::make_shared<IoHttpTransport>();
    return transport;
}

}  // namespace

// productBrand() runs once per process. If it throws, the static stays uninitialized and the next
// call tries again.
const BrandConfig& OrvanelRuntimeConfig::brand() {
    static const BrandConfig brand = productBrand();
    return brand;
}

// One service per process; callers receive shared pointers to the same object.
std::shared_ptr<LocalDiagnosticService> AppDependencies::diagnosticService() {
    static const std::shared_ptr<LocalDiagnosticService> service = std::make_shared<LocalDiagnosticService>();
    return service;
}

std::shared_ptr<SessionController> AppDependencies::buildWindows(std::function<std::string()> languageCode,
                                                                 CompositionOptions options) {
    // The check comes before anything is built, so a missing messenger leaves no partly built
    // graph.
    if (!options.messenger)
        throw std::invalid_argument("the composition root needs the application's messenger");
    engine::BinaryMessenger& messenger = *options.messenger;
    // Copied once and handed to every timed service, so one clock override drives all of them.
    const Clock clock = options.clock;

    // 1. The brand.
    const BrandConfig brand = options.brand ? options.brand() : OrvanelRuntimeConfig::brand();
    // 2. The shared public state; a missing local data directory stops here.
    const WindowsPublicStateStorage publicState = WindowsPublicStateStorage::create();
    // 3. The transport.
    const auto transport = options.transport ? options.transport : sharedTransport();
    // 4. The manifest verifier.
    const ManifestVerifier verifier = ManifestVerifier::fromBrand(brand);
    // 5. The manifest fetcher and the seed resolver.
    const auto fetcher = std::make_shared<HttpManifestFetcher>(transport, std::chrono::seconds(3));
    const auto seedResolver = std::make_shared<BootstrapSeedResolver>(fetcher, verifier, 4);
    // 6. The gateway factory and the endpoint failover.
    const GatewayFactory gatewayFactory =
        options.gatewayFactory ? options.gatewayFactory
                               : makeXiaoV2bGatewayFactory(transport, clock, kPanelRequestTimeout);
    const auto failover = std::make_shared<EndpointFailoverCoordinator>(gatewayFactory, 5);
    // 7. The control-plane state.
    const auto stateStore = std::make_shared<SecureControlPlaneStateStore>(publicState);
    // 8. The coordinator with the built-in envelope; a cache that cannot be written is
    //    recorded, the resolution goes on.
    const auto diagnostics = diagnosticService();
    // The hook ignores the failure's details and records only a fixed event. It spawns the record
    // rather than awaiting it, so the coordinator's resolution does not wait on diagnostics.
    auto onCacheWriteFailed = [diagnostics](std::exception_ptr) {
        spawn(recordQuietly(diagnostics, "runtime.failure"));
    };
    const auto coordinator = std::make_shared<ControlPlaneCoordinator>(
        brand, seedResolver, verifier, failover, stateStore,
        options.builtInEnvelope.value_or(std::string(builtInManifestEnvelope())),
        std::move(onCacheWriteFailed));
    // 9. The session service with the node probe.
    const std::shared_ptr<NodeProbe> probe =
        options.nodeProbe
            ? options.nodeProbe
            : std::make_shared<WindowsXrayNodeProbe>(XrayConfigGenerator(), options.probeUrl,
                                                     options.corePath, NodeProbeTimings{}, clock);
    const std::shared_ptr<ControlPlaneCoordination> controlPlane =
        options.controlPlane ? options.controlPlane : std::make_shared<CoordinatorControlPlane>(coordinator);
    // The "windows" tag matches the controller's clientPlatform set below.
    const auto sessionService =
        std::make_shared<ControlPlaneSessionService>(controlPlane, gatewayFactory, probe, "windows", clock);
    // 10. The warm-up runs while the sign-in screen shows; a sign-in waits for it.
    sessionService->start();
    // 11. The host's VPN channels.
    const auto vpnPlatform = std::make_shared<WindowsVpnPlatform>(messenger);
    // 12. The tunnel service.
    const auto tunnelService =
        std::make_shared<WindowsTunnelService>(vpnPlatform, XrayConfigGenerator(), clock);
    // 13. The registration service.
    std::weak_ptr<ControlPlaneSessionService> weakSession = sessionService;
    // The endpoint getter holds only a weak pointer, so the registration service does not extend
    // the session service's lifetime. Once the session service is gone, the getter answers
    // nullopt.
    ControlPlaneRegistrationService::Platform platform{
        [weakSession]() -> std::optional<ApiEndpoint> {
            const auto session = weakSession.lock();
            return session ? session->currentEndpoint() : std::nullopt;
        },
        std::move(languageCode),
        options.launchExternally ? std::move(options.launchExternally) : UrlLauncher(cannotOpen),
        options.openSupportWindow ? std::move(options.openSupportWindow) : SupportWindowOpener(cannotOpen)};
    const auto registrationService = std::make_shared<ControlPlaneRegistrationService>(
        controlPlane, gatewayFactory, brand.supportChatWebsiteId(), std::move(platform), clock);
    // 14. The notice state.
    const auto noticeStateStore = std::make_shared<SecureNoticeStateStore>(publicState);
    // 15. and 16. The remembered login and the update cache, each on its own protected
    //     storage client.
    const auto loginCredentialStore =
        std::make_shared<MacosLoginCredentialStore>(std::make_shared<WindowsProtectedStorage>(messenger));
    // Each store gets its own protected-storage client over the same messenger.
    const auto updateCache =
        std::make_shared<WindowsUpdateDownloadCache>(std::make_shared<WindowsProtectedStorage>(messenger));
    // 17. The diagnostics (taken above for the cache hook). 18. The system events.
    const auto systemEvents = std::make_shared<WindowsSystemEventService>(messenger);
    // 19. The controller, subscribed to the tunnel status and the system events.
    SessionControllerOptions controllerOptions;
    controllerOptions.clientPlatform = "windows";
    controllerOptions.clientVersion = kApplicationVersion;
    controllerOptions.systemEventService = systemEvents;
    controllerOptions.diagnosticService = diagnostics;
    controllerOptions.windowsUpdateDownloadCache = updateCache;
    // A storage object constructed from the public state value of step 2, shared with the
    // controller for its preferences.
    controllerOptions.preferenceStorage = std::make_shared<WindowsPublicStateStorage>(publicState);
    controllerOptions.loginCredentialStore = loginCredentialStore;
    controllerOptions.noticeStateStore = noticeStateStore;
    controllerOptions.clock = clock;
    // The caller's timings pass through unchanged; the default-constructed value applies when none
    // are given.
    controllerOptions.timings = options.timings;
    // 20.
    return SessionController::create(registrationService, sessionService, tunnelService,
                                     std::move(controllerOptions));
}

}  // namespace orvanel
