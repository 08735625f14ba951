#pragma once

#include <coroutine>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/method_channel.h"

namespace orvanel::engine {

// Awaits the reply of one method call inside any C++20 coroutine (QCoro tasks included):
//     auto reply = co_await invokeMethodAsync(channel, "status", Value());
// The coroutine resumes inside the reply's delivery; when the other side has shut down the
// reply is the error "channel_closed". A call that cannot be encoded (a string that is not
// UTF-8) raises std::invalid_argument in the coroutine, and nothing is sent.
class MethodCallAwaiter {
public:
    MethodCallAwaiter(MethodChannel& channel, std::string method, Value arguments)
        : _channel(channel),
          _method(std::move(method)),
          _arguments(std::move(arguments)),
          _state(std::make_shared<State>()) {}

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> waiter) {
        std::shared_ptr<State> state = _state;
        _channel.invokeMethod(_method, _arguments, [state, waiter](const MethodReply& reply) {
            state->reply = reply;
            state->done = true;
            if (state->suspended) waiter.resume();
        });
        _arguments = Value();
        // A messenger that answered at once leaves nothing to wait for.
        if (state->done) return false;
        state->suspended = true;
        return true;
    }

    MethodReply await_resume() { return std::move(_state->reply); }

private:
    struct State {
        MethodReply reply;
        bool done = false;
        bool suspended = false;
    };

    MethodChannel& _channel;
    std::string _method;
    Value _arguments;
    std::shared_ptr<State> _state;
};

inline MethodCallAwaiter invokeMethodAsync(MethodChannel& channel, std::string method, Value arguments = {}) {
    return MethodCallAwaiter(channel, std::move(method), std::move(arguments));
}

}  // namespace orvanel::engine
