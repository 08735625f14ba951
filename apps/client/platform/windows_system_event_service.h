#pragma once

#include "apps/client/platform/channel_event_stream.h"
#include "apps/client/platform/system_event_service.h"

namespace orvanel {

// The client of "kestravo.client/system-events". Texts outside the four events are left
// out; an event that is not text reaches onError as UnexpectedChannelValue. The stream goes
// on in both cases.
class WindowsSystemEventService final : public SystemEventService {
public:
    static constexpr char kChannel[] = "kestravo.client/system-events";

    explicit WindowsSystemEventService(engine::BinaryMessenger& messenger);

    Subscription events(SystemEventListener onEvent, StreamErrorListener onError = {}) override;

private:
    ChannelEventStream _channel;
};

}  // namespace orvanel
