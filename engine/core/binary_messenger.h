#pragma once

#include <functional>
#include <string>

#include "engine/core/value.h"

namespace orvanel::engine {

// The answer to one message, handed to the message's handler. It is answered exactly once:
// answering twice is a programming error (asserted in debug builds, ignored otherwise), and
// an instance dropped without an answer answers with the empty message, which method
// channels read as not-implemented. That way every call gets its one answer even when a
// handler throws before it answered.
class BinaryReply {
public:
    using Deliver = std::function<void(Bytes reply)>;

    // A reply that goes nowhere: for messages sent without a reply callback.
    BinaryReply() = default;
    explicit BinaryReply(Deliver deliver) : _deliver(std::move(deliver)) {}
    BinaryReply(BinaryReply&& other) noexcept;
    BinaryReply& operator=(BinaryReply&& other) noexcept;
    BinaryReply(const BinaryReply&) = delete;
    BinaryReply& operator=(const BinaryReply&) = delete;
    ~BinaryReply();

    void operator()(Bytes reply);
    bool answered() const { return _answered; }

private:
    void _answerIfPending() noexcept;

    Deliver _deliver;
    bool _answered = false;
};

// Receives the answer to a sent message. An empty message is the not-implemented answer.
using BinaryReplyCallback = std::function<void(const Bytes& reply)>;
using BinaryMessageHandler = std::function<void(const Bytes& message, BinaryReply reply)>;

// Carries messages on named channels to the other side. Implementations deliver on a later
// turn of their event loop, never inside send(); a message for a channel without a handler
// is answered with the empty message.
class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;

    // onReply may be empty when no answer is wanted (events).
    virtual void send(const std::string& channel, Bytes message, BinaryReplyCallback onReply) = 0;
    // An empty handler removes the channel's handler.
    virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

}  // namespace orvanel::engine
