/*
 * Turns method-channel replies into results or exceptions. A call's success value is returned, and
 * each other reply kind is thrown as its own channel exception. streamErrorOf maps failed stream
 * events the same way but returns the exception as a pointer instead of throwing it.
 */
#include "engine/calls/channel_call.h"

#include "engine/calls/channel_errors.h"
#include "engine/core/method_call_awaiter.h"

namespace orvanel {

QCoro::Task<engine::Value> callChannelMethod(engine::MethodChannel& channel, std::string method,
                                             engine::Value arguments) {
    auto call = engine::invokeMethodAsync(channel, method, std::move(arguments));
    auto reply = co_await call;
    // Only success reaches co_return; the other three listed kinds each throw.
    switch (reply.kind) {
        case engine::MethodReply::Kind::success:
            break;
        case engine::MethodReply::Kind::error:
            throw PlatformChannelError(reply.error);
        case engine::MethodReply::Kind::notImplemented:
            throw ChannelNotImplemented(channel.name(), method);
        case engine::MethodReply::Kind::undecodable:
            throw ChannelReplyUndecodable(channel.name() + " " + method + ": the reply cannot be decoded");
    }
    co_return engine::Value(std::move(reply.value));
}

// Meant for non-success events: anything neither error nor undecodable, success included, becomes
// UnexpectedChannelValue.
std::exception_ptr streamErrorOf(const engine::MethodReply& event) {
    if (event.isError()) return std::make_exception_ptr(PlatformChannelError(event.error));
    if (event.isUndecodable())
        return std::make_exception_ptr(ChannelReplyUndecodable("an event cannot be decoded"));
    return std::make_exception_ptr(UnexpectedChannelValue("an event of an unexpected kind"));
}

}  // namespace orvanel
