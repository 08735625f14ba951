#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orvanel {

// A result that is settled once, later, by whoever holds it, and that any number of
// coroutines can await; each awaiter gets its own copy of the value. Awaiters are resumed
// inside resolve()/reject(), in the order they began to wait.
template <class T>
class Completion {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        std::optional<Stored> value;
        std::exception_ptr error;
        bool settled = false;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    Completion() : _state(std::make_shared<State>()) {}

    bool isSettled() const { return _state->settled; }

    template <class U = T>
        requires(!std::is_void_v<U>)
    bool resolve(U value) {
        if (_state->settled) return false;
        _state->value.emplace(std::move(value));
        return _settle();
    }

    template <class U = T>
        requires std::is_void_v<U>
    bool resolve() {
        if (_state->settled) return false;
        _state->value.emplace();
        return _settle();
    }

    bool reject(std::exception_ptr error) {
        if (_state->settled) return false;
        _state->error = std::move(error);
        return _settle();
    }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : _state(std::move(state)) {}
        bool await_ready() const noexcept { return _state->settled; }
        void await_suspend(std::coroutine_handle<> waiter) { _state->waiters.push_back(waiter); }
        T await_resume() const {
            if (_state->error) std::rethrow_exception(_state->error);
            if constexpr (!std::is_void_v<T>) return *_state->value;
        }

    private:
        std::shared_ptr<State> _state;
    };

    Awaiter operator co_await() const { return Awaiter{_state}; }

private:
    bool _settle() {
        _state->settled = true;
        // Keep the state alive while waiters run: one of them may drop the last handle.
        auto keep = _state;
        auto waiters = std::move(keep->waiters);
        keep->waiters.clear();
        for (auto waiter : waiters) waiter.resume();
        return true;
    }

    std::shared_ptr<State> _state;
};

}  // namespace orvanel
