/*
 * Turns a named messenger route into method calls. invokeMethod encodes the call and decodes the
 * binary reply into a MethodReply. setMethodCallHandler decodes incoming calls and hands the
 * handler a MethodResult that encodes its answer.
 */
#include "engine/core/method_channel.h"

namespace orvanel::engine {

void MethodResult::success(const Value& value) {
    _reply(encodeSuccessReply(value));
}

void MethodResult::error(const ChannelError& error) {
    _reply(encodeErrorReply(error));
}

void MethodResult::error(std::string code, std::string message, Value details) {
    error(ChannelError{std::move(code), std::move(message), std::move(details)});
}

void MethodResult::notImplemented() {
    // An empty reply is the not-implemented envelope that decodeReply reads back.
    _reply(Bytes{});
}

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name, DecodeLimits limits)
    : _messenger(messenger), _name(std::move(name)), _limits(limits) {}

MethodChannel::~MethodChannel() {
    // Clears the name only when this object set a handler, so a channel that only invokes leaves
    // another object's handler on the same name alone.
    if (_handlerInstalled) _messenger.setMessageHandler(_name, nullptr);
}

void MethodChannel::invokeMethod(const std::string& method, const Value& arguments,
                                 MethodReplyCallback onReply) {
    BinaryReplyCallback binary;
    // Without onReply, no reply callback is passed to the messenger at all.
    if (onReply) {
        binary = [onReply = std::move(onReply), limits = _limits](const Bytes& reply) {
            onReply(decodeReply(reply, limits));
        };
    }
    _messenger.send(_name, encodeMethodCall(method, arguments), std::move(binary));
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
    _handlerInstalled = static_cast<bool>(handler);
    if (!handler) {
        _messenger.setMessageHandler(_name, nullptr);
        return;
    }
    _messenger.setMessageHandler(
        _name, [handler = std::move(handler), limits = _limits](const Bytes& message, BinaryReply reply) {
            auto call = decodeMethodCall(message, limits);
            if (!call) return;  // the dropped reply answers not-implemented
            handler(call.value(), MethodResult(std::move(reply)));
        });
}

}  // namespace orvanel::engine
