#include "apps/client/platform/channel_event_stream.h"

#include <vector>

namespace orvanel {

ChannelEventStream::ChannelEventStream(engine::BinaryMessenger& messenger, std::string name)
    : _state(std::make_shared<State>(messenger, std::move(name))) {}

std::size_t ChannelEventStream::subscribers() const {
    return _state->handlers.size();
}

Subscription ChannelEventStream::subscribe(EventHandler handler) {
    const std::uint64_t id = _state->next++;
    _state->handlers.emplace(id, std::move(handler));
    if (!_state->listener.listening()) {
        std::weak_ptr<State> weak = _state;
        _state->listener.listen([weak](const engine::MethodReply& event) { _deliver(weak, event); });
    }
    std::weak_ptr<State> weak = _state;
    return Subscription([weak, id] {
        auto state = weak.lock();
        if (!state || state->handlers.erase(id) == 0) return;
        if (state->handlers.empty() && state->listener.listening()) state->listener.cancel();
    });
}

void ChannelEventStream::_deliver(const std::weak_ptr<State>& weak, const engine::MethodReply& event) {
    auto state = weak.lock();
    if (!state) return;
    std::vector<std::uint64_t> ids;
    for (const auto& entry : state->handlers) ids.push_back(entry.first);
    for (std::uint64_t id : ids) {
        // A handler may cancel itself or others while the event is delivered.
        const auto found = state->handlers.find(id);
        if (found == state->handlers.end()) continue;
        const EventHandler handler = found->second;
        handler(event);
    }
}

}  // namespace orvanel
