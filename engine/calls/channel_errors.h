#pragma once

#include <stdexcept>
#include <string>

#include "engine/core/method_codec.h"

namespace orvanel {

// The host answered a call (or sent a stream error) with an error. Its code and message are
// the host's, unchanged; the text of what() is "<code>: <message>".
class PlatformChannelError : public std::runtime_error {
public:
    explicit PlatformChannelError(engine::ChannelError error)
        : std::runtime_error(error.code + ": " + error.message), _error(std::move(error)) {}
    const std::string& code() const noexcept { return _error.code; }
    const std::string& message() const noexcept { return _error.message; }
    const engine::ChannelError& error() const noexcept { return _error; }

private:
    engine::ChannelError _error;
};

// The host has no handler for the channel or the method.
class ChannelNotImplemented : public std::runtime_error {
public:
    ChannelNotImplemented(const std::string& channel, const std::string& method)
        : std::runtime_error(channel + " " + method + ": not implemented") {}
};

// A reply or event that the codec could not decode.
class ChannelReplyUndecodable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A reply or event of a kind the contract does not allow (a type error).
class UnexpectedChannelValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace orvanel
