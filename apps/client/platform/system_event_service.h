#pragma once

#include <functional>

#include "apps/client/platform/connection_texts.h"
#include "apps/client/platform/subscription.h"
#include "apps/client/platform/vpn_platform.h"

namespace orvanel {

using SystemEventListener = std::function<void(SystemEvent event)>;

// Sleep, wake and network changes reported by the host.
class SystemEventService {
public:
    virtual ~SystemEventService() = default;
    virtual Subscription events(SystemEventListener onEvent, StreamErrorListener onError = {}) = 0;
};

}  // namespace orvanel
