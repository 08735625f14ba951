/*
 * Joins two in-process messengers through one shared State. Each side's endpoint forwards send()
 * to State, which gives a call a reply id, parks its callback on the sender's endpoint and queues
 * a Delivery for the other side. runTurn drains the queue in sequence order: messages go to
 * handlers together with a BinaryReply that queues the answer back, and replies go to the parked
 * callbacks. The dispatcher owns State through a shared_ptr, while scheduled turns and reply
 * closures hold only weak pointers. Shutting a side down drops its handlers and callbacks and
 * queues closed answers for calls still waiting on it.
 */
#include "engine/core/channel_dispatcher.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/method_codec.h"

namespace orvanel::engine {

namespace {

ChannelSide otherSide(ChannelSide side) {
    return side == ChannelSide::application ? ChannelSide::host : ChannelSide::application;
}

// One queued message or reply. sequence decides which turn delivers it; to is the side whose
// handler or reply callback receives it; isReply separates an answer to a call from a new message.
struct Delivery {
    std::uint64_t sequence = 0;
    ChannelSide to = ChannelSide::host;
    bool isReply = false;
    std::string channel;        // messages only
    std::uint64_t replyId = 0;  // 0: the sender wants no reply
    Bytes payload;
};

}  // namespace

// The messenger one side sees. Its state is public so State can reach it directly: handlers holds
// this side's handlers by channel, and pendingReplies holds the callbacks of this side's own calls
// by reply id.
class DispatcherEndpoint final : public BinaryMessenger {
public:
    DispatcherEndpoint(ChannelDispatcher::State& state, ChannelSide side) : _state(state), _side(side) {}

    void send(const std::string& channel, Bytes message, BinaryReplyCallback onReply) override;
    void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;

    bool shutDown = false;
    std::unordered_map<std::string, BinaryMessageHandler> handlers;
    std::unordered_map<std::uint64_t, BinaryReplyCallback> pendingReplies;

private:
    ChannelDispatcher::State& _state;
    ChannelSide _side;
};

struct ChannelDispatcher::State : std::enable_shared_from_this<State> {
    State(TurnRequest request, ErrorHook hook)
        : requestTurn(std::move(request)), errorHook(std::move(hook)) {}

    DispatcherEndpoint& endpoint(ChannelSide side) {
        return side == ChannelSide::application ? application : host;
    }

    // Once closed, nothing is queued. At most one turn is requested at a time, because
    // turnRequested stays true until runTurn starts. The request captures a weak pointer, so a
    // turn that fires after the dispatcher is gone does nothing.
    void enqueue(Delivery delivery) {
        if (closed) return;
        delivery.sequence = nextSequence++;
        queue.push_back(std::move(delivery));
        if (turnRequested) return;
        turnRequested = true;
        std::weak_ptr<State> weak = weak_from_this();
        requestTurn([weak] {
            if (auto state = weak.lock()) state->runTurn();
        });
    }

    void send(ChannelSide from, const std::string& channel, Bytes message, BinaryReplyCallback onReply) {
        DispatcherEndpoint& sender = endpoint(from);
        // A shut-down sender's message is dropped before any reply id is taken.
        if (sender.shutDown) return;
        std::uint64_t replyId = 0;
        if (onReply) {
            // Reply ids start at 1 and one counter serves both sides, so 0 can mean that no reply
            // is wanted. The callback is parked before the shut-down check so that the closed
            // answer finds it.
            replyId = ++lastReplyId;
            sender.pendingReplies.emplace(replyId, std::move(onReply));
        }
        if (endpoint(otherSide(from)).shutDown) {
            if (replyId != 0) answerClosed(from, replyId);
            return;
        }
        enqueue(Delivery{0, otherSide(from), false, channel, replyId, std::move(message)});
    }

    // The call replyId of side caller can no longer be answered by the other side: it gets
    // the closed answer, queued like any reply.
    void answerClosed(ChannelSide caller, std::uint64_t replyId) {
        enqueue(Delivery{0, caller, true, {}, replyId, closedReply});
    }

    // A handler on side replier answered the message with replyId.
    void reply(ChannelSide replier, std::uint64_t replyId, Bytes payload) {
        // Answers from a side that has shut down go nowhere, including a BinaryReply answered
        // after shutdown.
        if (endpoint(replier).shutDown) return;
        enqueue(Delivery{0, otherSide(replier), true, {}, replyId, std::move(payload)});
    }

    void runTurn() {
        // Keeps the state alive even if a callback destroys the dispatcher.
        std::shared_ptr<State> self = shared_from_this();
        turnRequested = false;
        // Only deliveries queued before the turn began are taken. A handler that sends during the
        // turn gets a sequence at or above limit, and because turnRequested was cleared first,
        // enqueue asks for a new turn. For example, with nextSequence 5 at the start, sequences 0
        // to 4 go now.
        const std::uint64_t limit = nextSequence;
        while (!closed && !queue.empty() && queue.front().sequence < limit) {
            Delivery delivery = std::move(queue.front());
            queue.pop_front();
            if (delivery.isReply) {
                deliverReply(delivery);
            } else {
                deliverMessage(delivery);
            }
        }
    }

    void deliverMessage(Delivery& delivery) {
        DispatcherEndpoint& target = endpoint(delivery.to);
        if (target.shutDown) return;
        const auto found = target.handlers.find(delivery.channel);
        if (found == target.handlers.end()) {
            // With no handler on the channel, the call gets the empty (not-implemented) answer
            // through the normal reply path, so it arrives on a later turn.
            if (delivery.replyId != 0) reply(delivery.to, delivery.replyId, Bytes{});
            return;
        }
        // A copy: the handler may replace or remove itself while it runs.
        BinaryMessageHandler handler = found->second;
        // This stays a reply that goes nowhere when the sender wanted no answer. The closure holds
        // only a weak pointer, so answering after the dispatcher is gone does nothing.
        BinaryReply answer;
        if (delivery.replyId != 0) {
            answer = BinaryReply(
                [weak = weak_from_this(), replier = delivery.to, id = delivery.replyId](Bytes bytes) {
                    if (auto state = weak.lock()) state->reply(replier, id, std::move(bytes));
                });
        }
        // The answer is moved into the handler. If the handler drops it unanswered or throws,
        // BinaryReply's destructor queues the empty answer.
        guarded([&] { handler(delivery.payload, std::move(answer)); });
    }

    void deliverReply(Delivery& delivery) {
        DispatcherEndpoint& target = endpoint(delivery.to);
        if (target.shutDown) return;
        // Extracted before the call, so the callback runs once and may make new calls that insert
        // into the same map. An id with no entry, such as a closed answer arriving after the real
        // reply settled the call, is ignored.
        auto node = target.pendingReplies.extract(delivery.replyId);
        if (node.empty()) return;
        guarded([&] { node.mapped()(delivery.payload); });
    }

    template <class F>
    void guarded(F&& f) {
        try {
            f();
        } catch (...) {
            // Copied, so a hook that replaces itself through setErrorHook is not destroyed while
            // it runs.
            ErrorHook hook = errorHook;
            if (!hook) return;
            try {
                hook(std::current_exception());
            } catch (...) {
                // The hook is the last resort; nothing is left to report its own failure to.
            }
        }
    }

    void shutdown(ChannelSide side) {
        DispatcherEndpoint& e = endpoint(side);
        if (e.shutDown) return;
        e.shutDown = true;
        // Moved out first: destroying them may run destructors that answer or send, which
        // must find the side already closed.
        auto handlers = std::move(e.handlers);
        auto pending = std::move(e.pendingReplies);
        // A moved-from map is valid but unspecified; clear makes it surely empty.
        e.handlers.clear();
        e.pendingReplies.clear();
        // The other side's calls still unanswered are answered closed, in the order they were
        // made. A reply the side queued before it shut down is delivered first and settles its
        // call; the closed answer then finds nothing to settle.
        const DispatcherEndpoint& caller = endpoint(otherSide(side));
        // If the calling side is shut down too, its callbacks are already released and there is
        // nothing to answer.
        if (caller.shutDown) return;
        std::vector<std::uint64_t> unanswered;
        unanswered.reserve(caller.pendingReplies.size());
        for (const auto& entry : caller.pendingReplies) unanswered.push_back(entry.first);
        // unordered_map iterates in no set order. Ids grow with each call, so sorting them
        // ascending restores the order in which the calls were made.
        std::sort(unanswered.begin(), unanswered.end());
        for (std::uint64_t id : unanswered) answerClosed(otherSide(side), id);
    }

    TurnRequest requestTurn;
    ErrorHook errorHook;
    // Encoded once, then used as the payload of every closed answer.
    const Bytes closedReply = encodeErrorReply(
        ChannelError{kChannelClosedCode, "The other side of the channel has shut down.", Value()});
    DispatcherEndpoint application{*this, ChannelSide::application};
    DispatcherEndpoint host{*this, ChannelSide::host};
    std::deque<Delivery> queue;
    std::uint64_t nextSequence = 0;
    std::uint64_t lastReplyId = 0;
    bool turnRequested = false;
    bool closed = false;
};

void DispatcherEndpoint::send(const std::string& channel, Bytes message, BinaryReplyCallback onReply) {
    _state.send(_side, channel, std::move(message), std::move(onReply));
}

void DispatcherEndpoint::setMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
    // A shut-down side takes no new handlers. An empty handler erases the channel's entry instead
    // of storing an empty function.
    if (shutDown) return;
    if (handler) {
        handlers[channel] = std::move(handler);
    } else {
        handlers.erase(channel);
    }
}

ChannelDispatcher::ChannelDispatcher(TurnRequest requestTurn, ErrorHook errorHook)
    : _state(std::make_shared<State>(std::move(requestTurn), std::move(errorHook))) {}

ChannelDispatcher::~ChannelDispatcher() {
    // closed is set first, so enqueue refuses the closed answers that shutdown would queue, and
    // any turn already requested finds nothing to do. Both sides' handlers and callbacks are
    // released without being called.
    _state->closed = true;
    _state->shutdown(ChannelSide::application);
    _state->shutdown(ChannelSide::host);
    _state->queue.clear();
}

BinaryMessenger& ChannelDispatcher::messenger(ChannelSide side) {
    return _state->endpoint(side);
}

void ChannelDispatcher::shutdown(ChannelSide side) {
    _state->shutdown(side);
}

bool ChannelDispatcher::isShutDown(ChannelSide side) const {
    return _state->endpoint(side).shutDown;
}

void ChannelDispatcher::setErrorHook(ErrorHook hook) {
    _state->errorHook = std::move(hook);
}

void ChannelDispatcher::runTurn() {
    // The local copy keeps State alive if a delivered callback destroys this dispatcher during the
    // turn.
    std::shared_ptr<State> state = _state;
    state->runTurn();
}

std::size_t ChannelDispatcher::pendingCalls(ChannelSide side) const {
    return _state->endpoint(side).pendingReplies.size();
}

std::size_t ChannelDispatcher::queuedDeliveries() const {
    return _state->queue.size();
}

}  // namespace orvanel::engine
