#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "apps/client/services/control_plane_coordination.h"
#include "core/app_core/async/clock.h"
#include "core/app_core/model.h"
#include "core/platform_contracts/client_gateway.h"

namespace orvanel {

// Opens an address's text in the default browser and answers whether it did. In the product
// the desktop's default-browser opener; never a shell.
using UrlLauncher = std::function<QCoro::Task<bool>(std::string uri)>;
// Opens the support chat at the address in a window of the application's own; false when
// the chat cannot be shown in a window.
using SupportWindowOpener = std::function<QCoro::Task<bool>(std::string uri)>;

// Opens the service's web pages and builds invitation links. Needs no token: it finds a
// reachable endpoint by itself, the current session's first. Sets no time limits.
class ControlPlaneRegistrationService {
public:
    struct Platform {
        std::function<std::optional<ApiEndpoint>()> currentEndpoint;
        std::function<std::string()> languageCode;  // "zh", "en" or "es"
        UrlLauncher launchExternally;
        SupportWindowOpener openSupportWindow;
    };

    ControlPlaneRegistrationService(std::shared_ptr<ControlPlaneCoordination> coordinator,
                                    GatewayFactory gatewayFactory, std::string supportChatWebsiteId,
                                    Platform platform, Clock clock = systemClock());

    // The portal's registration, plan and home pages in the browser; ApiUnavailable when no
    // endpoint answers or the browser cannot open them.
    QCoro::Task<void> openRegistration();
    QCoro::Task<void> openPlans();
    QCoro::Task<void> openWebsite();
    // The support chat in its window, else in the browser; ApiUnavailable when neither opens.
    QCoro::Task<void> openSupport();
    // A portal address given from outside: https with a host and no user information, else
    // IntegrityFailure "External portal URI is invalid.".
    QCoro::Task<void> openExternal(std::string uri);
    // The registration link for an invitation code (letters, digits, "_" and "-", 1 to 64),
    // not opened; IntegrityFailure "Invite code is invalid." before any request otherwise.
    QCoro::Task<std::string> inviteRegistrationUri(std::string code);
    // Opens the address in the default browser; true when it was opened.
    QCoro::Task<bool> launchExternally(std::string uri);

    // The chat service's embed page with "?website_id=<id>&locale=<language code>".
    static std::string supportChatLink(const std::string& websiteId, const std::string& languageCode);

private:
    QCoro::Task<ApiEndpoint> _resolveEndpoint();
    QCoro::Task<void> _openPortal(std::optional<std::string> fragment);
    static std::string _portalAddress(const ApiEndpoint& endpoint,
                                      const std::optional<std::string>& fragment);

    std::shared_ptr<ControlPlaneCoordination> _coordinator;
    GatewayFactory _gatewayFactory;
    std::string _supportChatWebsiteId;
    Platform _platform;
    Clock _clock;
};

}  // namespace orvanel
