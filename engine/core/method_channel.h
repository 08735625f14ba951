#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/binary_messenger.h"
#include "engine/core/method_codec.h"

namespace orvanel::engine {

// The pending answer of one method call. Move-only; answered exactly once (see BinaryReply:
// a second answer asserts in debug builds, and a result dropped unanswered answers
// not-implemented). To answer later from a callback that must be copyable, hold it in a
// std::shared_ptr.
class MethodResult {
public:
    explicit MethodResult(BinaryReply reply) : _reply(std::move(reply)) {}

    void success(const Value& value = {});
    void error(const ChannelError& error);
    void error(std::string code, std::string message, Value details = {});
    void notImplemented();
    bool answered() const { return _reply.answered(); }

private:
    BinaryReply _reply;
};

using MethodReplyCallback = std::function<void(const MethodReply& reply)>;
using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult result)>;

// A named channel of method calls over a messenger, which must outlive it. Either side may
// invoke and either side may handle; a messenger has one handler per channel name, and the
// handler this object installed is removed when it is destroyed.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger& messenger, std::string name, DecodeLimits limits = {});
    ~MethodChannel();
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const std::string& name() const { return _name; }

    // onReply runs exactly once on a later turn (with the error "channel_closed" when the
    // other side has shut down), unless this side shut down first. Raises
    // std::invalid_argument, and sends nothing, when a string in the call is not UTF-8.
    void invokeMethod(const std::string& method, const Value& arguments, MethodReplyCallback onReply = {});
    // A call that cannot be decoded is answered not-implemented without reaching the
    // handler. An empty handler removes it.
    void setMethodCallHandler(MethodCallHandler handler);

private:
    BinaryMessenger& _messenger;
    std::string _name;
    DecodeLimits _limits;
    bool _handlerInstalled = false;
};

}  // namespace orvanel::engine
