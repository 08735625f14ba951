#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/core/codec.h"
#include "engine/core/value.h"

namespace orvanel::engine {

// A call on a method channel: a method name and one argument value.
struct MethodCall {
    std::string method;
    Value arguments;
    friend bool operator==(const MethodCall&, const MethodCall&) = default;
};

// An error answer, also used for a stream error on an event channel.
struct ChannelError {
    std::string code;
    std::string message;
    Value details;
    friend bool operator==(const ChannelError&, const ChannelError&) = default;
};

// What came back for a call: a value, an error, not-implemented (the receiver had no handler
// for it) or a reply that could not be decoded.
struct MethodReply {
    enum class Kind { success, error, notImplemented, undecodable };

    Kind kind = Kind::notImplemented;
    Value value;              // success
    ChannelError error;       // error
    DecodeError decodeError;  // undecodable

    static MethodReply success(Value value);
    static MethodReply failure(ChannelError error);
    static MethodReply notImplemented();
    static MethodReply undecodable(DecodeError error);

    bool isSuccess() const { return kind == Kind::success; }
    bool isError() const { return kind == Kind::error; }
    bool isNotImplemented() const { return kind == Kind::notImplemented; }
    bool isUndecodable() const { return kind == Kind::undecodable; }
    friend bool operator==(const MethodReply&, const MethodReply&) = default;
};

Bytes encodeMethodCall(std::string_view method, const Value& arguments);
DecodeResult<MethodCall> decodeMethodCall(std::span<const std::uint8_t> input,
                                          const DecodeLimits& limits = {});

// Reply envelopes. Not-implemented is the empty message.
Bytes encodeSuccessReply(const Value& value);
Bytes encodeErrorReply(const ChannelError& error);
// Never fails: an envelope that cannot be decoded gives an undecodable reply.
MethodReply decodeReply(std::span<const std::uint8_t> input, const DecodeLimits& limits = {});

}  // namespace orvanel::engine
