#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/method_channel.h"
#include "tessaline/native_transport.h"

namespace orvanel::tessaline::testing {

// The plug-in's side of "tessaline" and its two navigation exports, for tests of the
// application's side. By default "isWebviewAvailable" answers true, "create" answers a new
// id from 1 on, and "launch", "setUrlRequestEnabled" and "close" answer null. Any method can
// be scripted, or held until the test answers it. One plug-in at a time: the exports are
// C functions and reach the current fake through one slot.
class FakePlugin {
public:
    struct Answer {
        enum class Kind { value, error, notImplemented, held };
        Kind kind = Kind::value;
        engine::Value value;
        engine::ChannelError error;

        static Answer success(engine::Value value = {}) { return {Kind::value, std::move(value), {}}; }
        static Answer failure(std::string code, std::string message) {
            return {Kind::error, {}, {std::move(code), std::move(message), {}}};
        }
        static Answer notImplemented() { return {Kind::notImplemented, {}, {}}; }
        // The call waits until answerHeld().
        static Answer held() { return {Kind::held, {}, {}}; }
    };

    struct Call {
        std::string method;
        engine::Value arguments;
    };

    explicit FakePlugin(engine::BinaryMessenger& hostMessenger);
    ~FakePlugin();
    FakePlugin(const FakePlugin&) = delete;
    FakePlugin& operator=(const FakePlugin&) = delete;

    void script(const std::string& method, Answer answer) { _scripts[method] = std::move(answer); }
    // Answers the oldest held call of the method.
    void answerHeld(const std::string& method, const engine::Value& value);
    std::size_t heldCount(const std::string& method) const;

    const std::vector<Call>& calls() const { return _calls; }
    std::vector<std::string> methods() const;
    // The arguments of the last call of the method; null when there was none.
    engine::Value lastArguments(const std::string& method) const;

    // Calls the application as the plug-in does and waits for the reply.
    engine::MethodReply send(const std::string& method, engine::Value arguments);

    // The exports' binder. The registration answers this generation (0 refuses).
    NavigationBinder binder();
    void setGeneration(std::uint64_t generation) { _generation = generation; }
    int registrations() const { return _registrations; }
    // Asks the registered callback, as the browser does on the UI thread: 1 allow, 0 refuse.
    std::int32_t askCallback(std::int64_t viewId, const std::string& urlBytes) const;
    struct Completed {
        std::uint64_t generation;
        std::uint64_t requestId;
        std::int32_t allow;
    };
    const std::vector<Completed>& completed() const { return _completed; }

private:
    static std::uint64_t _register(void* apiData, std::int64_t portId, NavigationExports::Callback callback,
                                   std::int32_t onPlatformThread);
    static std::int32_t _complete(std::uint64_t generation, std::uint64_t requestId, std::int32_t allow);

    engine::MethodChannel _channel;
    std::map<std::string, Answer> _scripts;
    std::vector<Call> _calls;
    std::map<std::string, std::vector<std::shared_ptr<engine::MethodResult>>> _held;
    std::int64_t _nextId = 1;
    std::uint64_t _generation = 7;
    int _registrations = 0;
    NavigationExports::Callback _callback = nullptr;
    std::vector<Completed> _completed;
};

}  // namespace orvanel::tessaline::testing
