#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

    // What a subscriber that joins while the channel is already listened to gets first. A
    // channel whose events report a state (the host answers "listen" with the current one)
    // hands it the last event, as its own "listen" would have; a channel of happenings
    // does not.
    enum class LateSubscribers { waitForNextEvent, getLastEvent };

    ChannelEventStream(engine::BinaryMessenger& messenger, std::string name,
                       LateSubscribers late = LateSubscribers::waitForNextEvent);

    // Each event (a success reply), stream error (an error reply) or undecodable message
    // goes to every handler subscribed when it arrives, in subscription order. With
    // getLastEvent, a late subscriber receives the last event on a later turn of the event
    // loop, unless a newer one reaches it first.
    Subscription subscribe(EventHandler handler);
    std::size_t subscribers() const;

private:
    struct Subscriber {
        EventHandler handler;
        bool awaitsLastEvent = false;
    };
    struct State {
        State(engine::BinaryMessenger& messenger, std::string name, LateSubscribers lateSubscribers)
            : listener(messenger, std::move(name)), late(lateSubscribers) {}
        engine::EventChannelListener listener;
        LateSubscribers late;
        std::map<std::uint64_t, Subscriber> subscribers;
        std::uint64_t next = 0;
        // The last event of the current "listen".
        std::optional<engine::MethodReply> lastEvent;
    };
    static void _deliver(const std::weak_ptr<State>& weak, const engine::MethodReply& event);
    static void _handOverLastEvent(const std::weak_ptr<State>& weak, std::uint64_t id);

    std::shared_ptr<State> _state;
};

}  // namespace orvanel
