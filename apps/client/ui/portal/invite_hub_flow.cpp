/*
 * Backs the invite hub page. The three figures and the state flags are read from the shared
 * session controller each time QML asks, so they need no state of their own. Each action starts a
 * flow in the page's scope whose errors go to the services' error hook. When the page binds to a
 * live host, the withdrawal address is worked out once from the brand's website, and withdraw()
 * uses whatever address was stored then.
 */
#include "apps/client/ui/portal/invite_hub_flow.h"

#include "apps/client/application/session_controller.h"
#include "apps/client/config/app_dependencies.h"
#include "apps/client/labels/portal_labels.h"
#include "apps/client/ui/foundation/dialogs/contact_fallback_dialog.h"
#include "apps/client/ui/portal/invite_dialog_model.h"

namespace orvanel {

void InviteHubFlow::_onBound() {
    if (_liveHost() == nullptr) return;
    const auto& brand = _liveHost()->compositionOptions().brand;
    // The host's brand callback wins when one is set; otherwise the runtime config's brand
    // supplies the website.
    setWebsiteUri(brand ? brand().websiteUri() : OrvanelRuntimeConfig::brand().websiteUri());
}

void InviteHubFlow::setWebsiteUri(const std::string& website) {
    _withdrawUri = withdrawUri(website);
}

QString InviteHubFlow::invitedUsers() const {
    // A missing controller passes an empty overview, so each figure still gets a text instead of
    // failing.
    return inviteStatTexts(_controller ? _controller->inviteOverview() : std::nullopt).invitedUsers;
}
QString InviteHubFlow::commissionRate() const {
    return inviteStatTexts(_controller ? _controller->inviteOverview() : std::nullopt).commissionRate;
}
QString InviteHubFlow::commissionAmount() const {
    return inviteStatTexts(_controller ? _controller->inviteOverview() : std::nullopt).commissionAmount;
}
bool InviteHubFlow::hasInviteCode() const {
    return _controller && _controller->inviteCode().has_value();
}
bool InviteHubFlow::busy() const {
    return _controller && _controller->busy();
}
bool InviteHubFlow::loadingInvite() const {
    return _controller && _controller->loadingInvite();
}
bool InviteHubFlow::inviteError() const {
    return _controller && _controller->inviteErrorCode().has_value();
}

void InviteHubFlow::showBenefitsDialog() {
    if (!_controller) return;
    runUiFlow(scope(), orvanel::showBenefitsDialog(_controller, _services), _services.onError);
}

void InviteHubFlow::withdraw() {
    // The address is copied into the lambda, so a later setWebsiteUri cannot change a withdrawal
    // already running.
    const std::string address = _withdrawUri;
    _runWithRetry([address](SessionController& controller) { return controller.openPortalUri(address); },
                  true);
}

void InviteHubFlow::reload() {
    if (!_controller) return;
    runUiFlow(scope(), _controller->loadInvite(true), _services.onError);
}

void InviteHubFlow::showContactFallback() {
    runUiFlow(scope(), showContactFallbackDialog(_services), _services.onError);
}

}  // namespace orvanel
