#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "apps/client/platform/subscription.h"
#include "engine/core/event_channel.h"

namespace orvanel {

// The application's side of one event channel, shared by any number of listeners: the
// first subscription sends "listen", cancelling the last one sends "cancel". The host keeps
// one listener per channel, so every use goes through one object per channel.
class ChannelEventStream {
public:
    using EventHandler = std::function<void(const engine::MethodReply& event)>;

    ChannelEventStream(engine::BinaryMessenger& messenger, std::string name);

    // Each event (a success reply), stream error (an error reply) or undecodable message
    // goes to every handler subscribed when it arrives, in subscription order.
    Subscription subscribe(EventHandler handler);
    std::size_t subscribers() const;

private:
    struct State {
        State(engine::BinaryMessenger& messenger, std::string name) : listener(messenger, std::move(name)) {}
        engine::EventChannelListener listener;
        std::map<std::uint64_t, EventHandler> handlers;
        std::uint64_t next = 0;
    };
    static void _deliver(const std::weak_ptr<State>& weak, const engine::MethodReply& event);

    std::shared_ptr<State> _state;
};

}  // namespace orvanel
