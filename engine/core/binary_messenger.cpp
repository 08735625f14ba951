/*
 * Implements the exactly-once answer. A move hands the pending delivery to the target and marks
 * the source answered, so only one instance can still answer. The destructor answers a pending
 * reply with the empty message, and so does move-assignment over a pending reply.
 */
#include "engine/core/binary_messenger.h"

#include <cassert>

namespace orvanel::engine {

BinaryReply::BinaryReply(BinaryReply&& other) noexcept
    : _deliver(std::move(other._deliver)), _answered(other._answered) {
    other._deliver = nullptr;
    other._answered = true;
}

BinaryReply& BinaryReply::operator=(BinaryReply&& other) noexcept {
    if (this != &other) {
        _answerIfPending();
        _deliver = std::move(other._deliver);
        _answered = other._answered;
        other._deliver = nullptr;
        other._answered = true;
    }
    return *this;
}

BinaryReply::~BinaryReply() {
    _answerIfPending();
}

void BinaryReply::operator()(Bytes reply) {
    assert(!_answered && "a channel message is answered exactly once");
    if (_answered) return;
    _answered = true;
    // The reply is marked answered and the callback moved out before it runs, so nothing that
    // callback does can deliver a second time.
    Deliver deliver = std::move(_deliver);
    _deliver = nullptr;
    if (deliver) deliver(std::move(reply));
}

void BinaryReply::_answerIfPending() noexcept {
    if (_answered || !_deliver) return;
    _answered = true;
    Deliver deliver = std::move(_deliver);
    _deliver = nullptr;
    deliver(Bytes{});
}

}  // namespace orvanel::engine
