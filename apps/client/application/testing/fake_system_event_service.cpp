/*
 * Delivers test-sent system events to subscribed listeners on later turns of the Qt event loop.
 * Listeners live in a map in a shared State, keyed by an id that only grows. send and sendError
 * post a lambda to the State's context object, and each lambda delivers to every listener still
 * subscribed. Subscriptions and posted lambdas hold only weak pointers, so after the fake is gone
 * cancelling and late delivery do nothing. The destructor resets the context, dropping deliveries
 * still queued.
 */
#include "apps/client/application/testing/fake_system_event_service.h"

#include <functional>

namespace orvanel::testing {

struct FakeSystemEventService::State {
    std::map<int, std::pair<SystemEventListener, StreamErrorListener>> listeners;
    int nextListener = 0;
    // Posted deliveries die with the fake.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();

    void deliver(std::function<void(std::pair<SystemEventListener, StreamErrorListener>&)> each) {
        // A listener may cancel itself or another while it runs.
        auto snapshot = listeners;
        for (auto& [id, pair] : snapshot) {
            if (listeners.count(id) != 0) each(pair);
        }
    }
};

FakeSystemEventService::FakeSystemEventService() : _state(std::make_shared<State>()) {}

FakeSystemEventService::~FakeSystemEventService() {
    _state->context.reset();
}

Subscription FakeSystemEventService::events(SystemEventListener onEvent, StreamErrorListener onError) {
    // Ids are never reused, so cancelling an old subscription cannot remove a newer listener.
    const int id = _state->nextListener++;
    _state->listeners[id] = {std::move(onEvent), std::move(onError)};
    return Subscription([weak = std::weak_ptr<State>(_state), id] {
        if (auto state = weak.lock()) state->listeners.erase(id);
    });
}

void FakeSystemEventService::send(SystemEvent event) {
    QMetaObject::invokeMethod(
        _state->context.get(),
        [weak = std::weak_ptr<State>(_state), event] {
            if (auto state = weak.lock())
                state->deliver([event](auto& pair) {
                    if (pair.first) pair.first(event);
                });
        },
        Qt::QueuedConnection);
}

void FakeSystemEventService::sendError(std::exception_ptr error) {
    QMetaObject::invokeMethod(
        _state->context.get(),
        [weak = std::weak_ptr<State>(_state), error] {
            if (auto state = weak.lock())
                state->deliver([error](auto& pair) {
                    if (pair.second) pair.second(error);
                });
        },
        Qt::QueuedConnection);
}

std::size_t FakeSystemEventService::listeners() const {
    return _state->listeners.size();
}

}  // namespace orvanel::testing
