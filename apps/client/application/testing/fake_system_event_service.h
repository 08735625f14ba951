#pragma once

#include <QObject>
#include <exception>
#include <map>
#include <memory>

#include "apps/client/platform/system_event_service.h"

namespace orvanel::testing {

// System events a test sends; each reaches every listener on a later turn of the event loop,
// in the order sent.
class FakeSystemEventService final : public SystemEventService {
public:
    FakeSystemEventService();
    ~FakeSystemEventService() override;

    Subscription events(SystemEventListener onEvent, StreamErrorListener onError = {}) override;

    void send(SystemEvent event);
    void sendError(std::exception_ptr error);
    std::size_t listeners() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

}  // namespace orvanel::testing
