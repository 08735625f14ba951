#pragma once

#include <memory>

#include "apps/client/ui/foundation/flows/ui_services.h"

namespace orvanel {

class AppLocaleController;
class SessionController;
struct CompositionOptions;

// What a page's flow takes from the app root that mounted it. The app root implements it,
// so the flows of the pages depend on this and not on the shell above them.
class PageHost {
public:
    virtual ~PageHost() = default;

    // For flows that must keep the controller alive across their awaits.
    virtual const std::shared_ptr<SessionController>& sharedController() const = 0;
    virtual const UiServices& services() const = 0;
    virtual AppLocaleController& localeController() const = 0;
    virtual const CompositionOptions& compositionOptions() const = 0;
};

}  // namespace orvanel
