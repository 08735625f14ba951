/*
 * Builds the retry runner's two queries over a weak pointer, so a controller already freed reads
 * as no error code and not busy.
 */
#include "apps/client/ui/foundation/flows/controller_retry_target.h"

#include "apps/client/application/session_controller.h"

namespace orvanel {

RetryTarget retryTargetOf(const std::shared_ptr<SessionController>& controller) {
    std::weak_ptr<SessionController> weak = controller;
    return RetryTarget{
        [weak]() -> std::optional<std::string> {
            // Locked anew on each call, never held between calls.
            const auto strong = weak.lock();
            return strong ? strong->errorCode() : std::nullopt;
        },
        [weak] {
            const auto strong = weak.lock();
            return strong && strong->busy();
        },
    };
}

}  // namespace orvanel
