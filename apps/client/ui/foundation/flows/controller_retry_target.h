#pragma once

#include <memory>

#include "apps/client/ui/foundation/flows/retry_runner.h"

namespace orvanel {

class SessionController;

// The retry runner's view of the session controller. It holds the controller weakly: a
// dialog left open must not keep a signed-out controller alive.
RetryTarget retryTargetOf(const std::shared_ptr<SessionController>& controller);

}  // namespace orvanel
