/*
 * Carries a stream of events from a host to one listener over a method channel. EventChannel
 * answers "listen" and "cancel" calls, and each listen mints a new generation number in a Link.
 * That Link is shared by the channel, its call handler and every EventSink, and a sink sends only
 * while its own number is the Link's active one. EventChannelListener installs a raw message
 * handler for events on the same name before sending "listen", and removes it before sending
 * "cancel".
 */
#include "engine/core/event_channel.h"

namespace orvanel::engine {

struct EventSink::Link {
    BinaryMessenger* messenger;
    std::string name;
    std::uint64_t activeGeneration = 0;  // 0: no listener
    // Counts listens, so each sink gets a distinct nonzero generation: the first listen yields 1,
    // the next 2.
    std::uint64_t lastGeneration = 0;
    bool alive = true;
};

bool EventSink::active() const {
    // Both checks are needed: alive covers a sink that outlives its channel, and the generation
    // covers a sink whose listener was replaced or cancelled.
    return _link->alive && _link->activeGeneration == _generation;
}

void EventSink::success(const Value& event) {
    if (active()) _link->messenger->send(_link->name, encodeSuccessReply(event), nullptr);
}

void EventSink::error(const ChannelError& error) {
    if (active()) _link->messenger->send(_link->name, encodeErrorReply(error), nullptr);
}

void EventSink::error(std::string code, std::string message, Value details) {
    error(ChannelError{std::move(code), std::move(message), std::move(details)});
}

EventChannel::EventChannel(BinaryMessenger& messenger, std::string name, DecodeLimits limits)
    : _link(std::make_shared<EventSink::Link>(EventSink::Link{&messenger, name})),
      _calls(messenger, std::move(name), limits) {}

EventChannel::~EventChannel() {
    _link->alive = false;
}

void EventChannel::setStreamHandler(StreamHandler handler) {
    // Silences the current sink even when one handler simply replaces another.
    _link->activeGeneration = 0;
    if (!handler.onListen && !handler.onCancel) {
        _calls.setMethodCallHandler(nullptr);
        return;
    }
    _calls.setMethodCallHandler(
        [link = _link, handler = std::move(handler)](const MethodCall& call, MethodResult result) {
            std::optional<ChannelError> failure;
            if (call.method == kListenMethod) {
                // The previous listener's sink goes quiet before the new one exists.
                link->activeGeneration = ++link->lastGeneration;
                if (handler.onListen) {
                    failure = handler.onListen(call.arguments,
                                               std::make_unique<EventSink>(link, link->activeGeneration));
                }
                // A refused listen leaves no active sink, so the sink just handed to onListen
                // sends nothing.
                if (failure) link->activeGeneration = 0;
            } else if (call.method == kCancelMethod) {
                link->activeGeneration = 0;
                if (handler.onCancel) failure = handler.onCancel(call.arguments);
            } else {
                result.notImplemented();
                return;
            }
            if (failure) {
                result.error(*failure);
            } else {
                result.success();
            }
        });
}

EventChannelListener::EventChannelListener(BinaryMessenger& messenger, std::string name, DecodeLimits limits)
    : _messenger(messenger), _calls(messenger, std::move(name), limits), _limits(limits) {}

EventChannelListener::~EventChannelListener() {
    if (_listening) _messenger.setMessageHandler(_calls.name(), nullptr);
}

void EventChannelListener::listen(EventCallback onEvent, const Value& arguments,
                                  MethodReplyCallback onReply) {
    _messenger.setMessageHandler(_calls.name(), [onEvent = std::move(onEvent), limits = _limits](
                                                    const Bytes& message, BinaryReply reply) {
        // Events are sent with no reply callback, so each is answered with an empty reply at once.
        reply(Bytes{});
        onEvent(decodeReply(message, limits));
    });
    _listening = true;
    // The handler is in place before "listen" goes out, so events sent as soon as the host accepts
    // are not lost.
    _calls.invokeMethod(kListenMethod, arguments, std::move(onReply));
}

void EventChannelListener::cancel(const Value& arguments, MethodReplyCallback onReply) {
    _messenger.setMessageHandler(_calls.name(), nullptr);
    _listening = false;
    _calls.invokeMethod(kCancelMethod, arguments, std::move(onReply));
}

}  // namespace orvanel::engine
