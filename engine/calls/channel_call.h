#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <string>

#include "engine/core/method_channel.h"

namespace orvanel {

// Calls a method and gives its success value. An error answer raises PlatformChannelError,
// not-implemented raises ChannelNotImplemented, an undecodable reply
// ChannelReplyUndecodable. The channel must outlive the call.
QCoro::Task<engine::Value> callChannelMethod(engine::MethodChannel& channel, std::string method,
                                             engine::Value arguments = {});

// The exception a stream error or an undecodable event stands for.
std::exception_ptr streamErrorOf(const engine::MethodReply& event);

}  // namespace orvanel
