#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "apps/client/application/session_controller.h"
#include "apps/client/services/control_plane_coordination.h"
#include "apps/client/services/control_plane_registration_service.h"
#include "apps/client/services/node_probe_xray.h"
#include "core/app_core/async/clock.h"
#include "core/brand_config/brand_config.h"
#include "core/platform_contracts/http_transport.h"
#include "engine/core/binary_messenger.h"

namespace orvanel {

// The brand of this build, made and validated on first use; a BrandConfigException stops
// the start.
class OrvanelRuntimeConfig {
public:
    static const BrandConfig& brand();
};

// What the composition root takes from its caller. The product passes the application's
// messenger and leaves the rest at the product's values; tests pass doubles through these
// same seams, never through a second wiring.
struct CompositionOptions {
    // The channels to the host; required, and it must outlive the graph.
    engine::BinaryMessenger* messenger = nullptr;
    // Null: the one shared HTTPS transport.
    std::shared_ptr<const HttpTransport> transport;
    // Null: OrvanelRuntimeConfig::brand().
    std::function<BrandConfig()> brand;
    // Null: the product's built-in signed envelope.
    std::optional<std::string> builtInEnvelope;
    Clock clock = systemClock();
    SessionControllerTimings timings;
    // The node probe's connectivity-check address and the core it starts (absent: the core
    // beside the executable).
    std::string probeUrl = WindowsXrayNodeProbe::kDefaultProbeUrl;
    std::optional<std::string> corePath;
    // Null: nothing can be opened (answers false).
    UrlLauncher launchExternally;
    // Null: the chat opens in the browser instead.
    SupportWindowOpener openSupportWindow;
    // Scripted control plane, panel gateways and node probe for the screens' tests; null:
    // the manifest coordinator, the panel's HTTP gateways and the core's probe.
    std::shared_ptr<ControlPlaneCoordination> controlPlane;
    GatewayFactory gatewayFactory;
    std::shared_ptr<NodeProbe> nodeProbe;
};

// The composition root: builds the object graph once and gives its controller.
class AppDependencies {
public:
    // The one diagnostics service of the process, shared by the entry point and the
    // controller; prepared on its first record.
    static std::shared_ptr<LocalDiagnosticService> diagnosticService();

    // `languageCode` gives the interface's current language ("zh", "en" or "es"). Raises
    // (making no controller) for a brand that does not validate or a missing local
    // application data directory.
    static std::shared_ptr<SessionController> buildWindows(std::function<std::string()> languageCode,
                                                           CompositionOptions options = {});
};

}  // namespace orvanel
