#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

#include "engine/core/binary_messenger.h"

namespace orvanel::engine {

enum class ChannelSide { application, host };

// The error code of the answer to a call that the other side can no longer answer.
inline constexpr const char* kChannelClosedCode = "channel_closed";

// Connects the application's messenger and the host's messenger, which live in one process
// and on one event loop. Every message (call, reply, event) waits in a single first-in,
// first-out queue for both directions and is delivered on a later turn of the loop, never
// inside the call that sent it. One queue keeps an event that the host sent before a reply
// ahead of that reply.
//
// Exactly once: a message for a channel without a handler is answered with the empty
// (not-implemented) reply; a handler's BinaryReply answers once (see BinaryReply).
//
// Shut-down of a side is final: its handlers and the reply callbacks of its own calls are
// released without being called, messages still queued for it are dropped, and whatever it
// answers or sends afterwards goes nowhere. Every call of the other side that it has not
// answered yet, and every call sent to it afterwards, gets an error answer with the code
// kChannelClosedCode, on a later turn like any reply, so that no caller waits for ever.
//
// Exceptions that escape a handler or a reply callback are caught (the event loop must not
// see them) and handed to the error hook; delivery goes on with the next message. A reply
// dropped by a throwing handler answers not-implemented.
//
// Not thread-safe: everything, including answering a BinaryReply, happens on the loop's
// thread.
class ChannelDispatcher {
public:
    using ErrorHook = std::function<void(std::exception_ptr error)>;
    // Must arrange for turn() to run on a later turn of the event loop, and must not run it
    // itself. turn() is safe to call after the dispatcher is gone (it then does nothing).
    using TurnRequest = std::function<void(std::function<void()> turn)>;

    explicit ChannelDispatcher(TurnRequest requestTurn, ErrorHook errorHook = {});
    // Shuts both sides down.
    ~ChannelDispatcher();
    ChannelDispatcher(const ChannelDispatcher&) = delete;
    ChannelDispatcher& operator=(const ChannelDispatcher&) = delete;

    BinaryMessenger& messenger(ChannelSide side);
    void shutdown(ChannelSide side);
    bool isShutDown(ChannelSide side) const;
    void setErrorHook(ErrorHook hook);

    // Delivers the messages that were queued when the turn began; later ones wait for the
    // next turn, which is requested again.
    void runTurn();

    // Calls sent from side whose reply has not been delivered yet.
    std::size_t pendingCalls(ChannelSide side) const;
    // Messages and replies waiting in the queue.
    std::size_t queuedDeliveries() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

}  // namespace orvanel::engine
