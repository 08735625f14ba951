/*
 * Shares one event channel listener among any number of subscribers. All state sits in one State
 * that the stream holds through a shared_ptr, while the listener callback, the queued hand-over
 * and each Subscription's cancel hold only a weak_ptr and do nothing once the stream is gone.
 * subscribe() starts listening with the first subscriber. _deliver() records the last successful
 * event and passes each reply to every subscriber. _handOverLastEvent() gives that record to a
 * late subscriber on a later loop turn.
 */
#include "apps/client/platform/channel_event_stream.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <vector>

namespace orvanel {

ChannelEventStream::ChannelEventStream(engine::BinaryMessenger& messenger, std::string name,
                                       LateSubscribers late)
    : _state(std::make_shared<State>(messenger, std::move(name), late)) {}

std::size_t ChannelEventStream::subscribers() const {
    return _state->subscribers.size();
}

Subscription ChannelEventStream::subscribe(EventHandler handler) {
    // Ids only grow and the map is ordered by id, so delivery follows subscription order.
    const std::uint64_t id = _state->next++;
    std::weak_ptr<State> weak = _state;
    const bool late = _state->listener.listening();
    const bool handOver = late && _state->late == LateSubscribers::getLastEvent && _state->lastEvent;
    _state->subscribers.emplace(id, Subscriber{std::move(handler), handOver});
    if (!late) {
        // What the previous "listen" delivered is no longer the current state.
        _state->lastEvent.reset();
        // The callback lives inside State through its listener, so it captures the weak pointer; a
        // shared one would keep State alive through itself.
        _state->listener.listen([weak](const engine::MethodReply& event) { _deliver(weak, event); });
    }
    if (handOver) {
        // Never inside subscribe(): like every event, it arrives on a later turn.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [weak, id] { _handOverLastEvent(weak, id); }, Qt::QueuedConnection);
    }
    // Cancelling twice, or after the stream is destroyed, finds nothing to erase and does nothing.
    // The last cancel stops listening, so the next subscribe listens anew.
    return Subscription([weak, id] {
        auto state = weak.lock();
        if (!state || state->subscribers.erase(id) == 0) return;
        if (state->subscribers.empty() && state->listener.listening()) state->listener.cancel();
    });
}

void ChannelEventStream::_deliver(const std::weak_ptr<State>& weak, const engine::MethodReply& event) {
    auto state = weak.lock();
    if (!state) return;
    if (event.isSuccess()) state->lastEvent = event;
    std::vector<std::uint64_t> ids;
    for (const auto& entry : state->subscribers) ids.push_back(entry.first);
    for (std::uint64_t id : ids) {
        // A handler may cancel itself or others while the event is delivered.
        const auto found = state->subscribers.find(id);
        if (found == state->subscribers.end()) continue;
        // This event is newer than the one a late subscriber still waits for.
        found->second.awaitsLastEvent = false;
        // The handler is copied because a handler that cancels its own subscription erases the map
        // entry that holds it.
        const EventHandler handler = found->second.handler;
        handler(event);
    }
}

void ChannelEventStream::_handOverLastEvent(const std::weak_ptr<State>& weak, std::uint64_t id) {
    auto state = weak.lock();
    if (!state || !state->lastEvent) return;
    const auto found = state->subscribers.find(id);
    if (found == state->subscribers.end() || !found->second.awaitsLastEvent) return;
    found->second.awaitsLastEvent = false;
    const EventHandler handler = found->second.handler;
    // The event is copied because the handler may cancel and subscribe again, and that resets
    // lastEvent.
    const engine::MethodReply event = *state->lastEvent;
    handler(event);
}

}  // namespace orvanel
