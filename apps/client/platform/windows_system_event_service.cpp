/*
 * Turns text events from the host's system-events stream into parsed events for a listener.
 */
#include "apps/client/platform/windows_system_event_service.h"

#include "engine/calls/channel_call.h"

namespace orvanel {

WindowsSystemEventService::WindowsSystemEventService(engine::BinaryMessenger& messenger)
    : _channel(messenger, kChannel) {}

Subscription WindowsSystemEventService::events(SystemEventListener onEvent, StreamErrorListener onError) {
    return _channel.subscribe(
        [onEvent = std::move(onEvent), onError = std::move(onError)](const engine::MethodReply& event) {
            if (event.isSuccess()) {
                if (const std::string* text = event.value.string()) {
                    const auto parsed = parseSystemEvent(*text);
                    // Text that parseSystemEvent rejects is dropped without reaching either
                    // listener.
                    if (parsed && onEvent) onEvent(*parsed);
                    return;
                }
            }
            // Failed replies and non-text values both end here; when there is no onError, they are
            // lost as well.
            if (onError) onError(streamErrorOf(event));
        });
}

}  // namespace orvanel
