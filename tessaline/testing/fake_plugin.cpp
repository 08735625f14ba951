/*
 * Plays the plug-in's side of the method channel for tests. A handler installed in the constructor
 * records every incoming call and then answers it. A per-method script answers first: with a
 * value, an error, not implemented, or by holding the call in a per-method queue for answerHeld.
 * Without a script the built-in defaults answer. send works in the other direction: it calls the
 * application over the same channel and blocks in runSync until the reply arrives. The two
 * navigation exports are static functions that reach the live fake through a file-level pointer.
 * The constructor sets that pointer, and the destructor clears it only if it still points here.
 */
#include "tessaline/testing/fake_plugin.h"

#include <stdexcept>

#include "core/app_core/testing/run_sync.h"
#include "engine/core/method_call_awaiter.h"

namespace orvanel::tessaline::testing {

namespace {
// The single slot the static exports read; the most recently constructed fake replaces any earlier
// one.
FakePlugin* current = nullptr;
}

FakePlugin::FakePlugin(engine::BinaryMessenger& hostMessenger) : _channel(hostMessenger, kChannelName) {
    // The slot is set before the handler is installed, so exports called during the runtime's
    // first use already find this instance.
    current = this;
    _channel.setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
        // Each call is recorded before it is answered, so held, scripted and unknown calls all
        // appear in calls() and methods().
        _calls.push_back({call.method, call.arguments});
        auto scripted = _scripts.find(call.method);
        if (scripted != _scripts.end()) {
            const Answer& answer = scripted->second;
            switch (answer.kind) {
                case Answer::Kind::value:
                    result.success(answer.value);
                    return;
                case Answer::Kind::error:
                    result.error(answer.error);
                    return;
                case Answer::Kind::notImplemented:
                    result.notImplemented();
                    return;
                case Answer::Kind::held:
                    // The result moves into a shared_ptr so it outlives this handler; each
                    // method's queue keeps arrival order for answerHeld.
                    _held[call.method].push_back(std::make_shared<engine::MethodResult>(std::move(result)));
                    return;
            }
        }
        if (call.method == "isWebviewAvailable") {
            result.success(true);
        } else if (call.method == "create") {
            // Only default creates consume ids, so they answer 1, 2, … while scripted creates
            // leave the counter alone.
            result.success(engine::ValueMap{{"id", engine::Value(_nextId++)}});
        } else if (call.method == "launch" || call.method == "setUrlRequestEnabled" ||
                   call.method == "close") {
            result.success();
        } else {
            // Any unscripted method outside the defaults, for example a misspelled one, answers
            // not implemented.
            result.notImplemented();
        }
    });
}

FakePlugin::~FakePlugin() {
    // Destroying an older fake after a newer one was made leaves the newer one registered.
    if (current == this) current = nullptr;
}

void FakePlugin::answerHeld(const std::string& method, const engine::Value& value) {
    // operator[] makes an empty queue for an unknown method, so one check covers both never-held
    // and already-drained methods.
    auto& queue = _held[method];
    if (queue.empty()) throw std::logic_error("no held call of " + method);
    auto result = queue.front();
    // Oldest first: the front entry is removed before its answer is sent.
    queue.erase(queue.begin());
    result->success(value);
}

std::size_t FakePlugin::heldCount(const std::string& method) const {
    auto found = _held.find(method);
    return found == _held.end() ? 0 : found->second.size();
}

std::vector<std::string> FakePlugin::methods() const {
    std::vector<std::string> names;
    for (const auto& call : _calls) names.push_back(call.method);
    return names;
}

engine::Value FakePlugin::lastArguments(const std::string& method) const {
    // The scan runs from the newest call, so repeated calls yield the latest arguments; with no
    // call the result is a default Value.
    for (auto it = _calls.rbegin(); it != _calls.rend(); ++it)
        if (it->method == method) return it->arguments;
    return {};
}

engine::MethodReply FakePlugin::send(const std::string& method, engine::Value arguments) {
    auto task = [](engine::MethodChannel& channel, std::string name,
                   engine::Value args) -> QCoro::Task<engine::MethodReply> {
        auto reply = co_await engine::invokeMethodAsync(channel, name, args);
        co_return reply;
    }(_channel, method, std::move(arguments));
    // runSync drives the coroutine to completion on this thread, so send returns only once the
    // application has replied.
    return orvanel::testing::runSync(std::move(task));
}

NavigationBinder FakePlugin::binder() {
    return [] { return NavigationExports{&FakePlugin::_register, &FakePlugin::_complete}; };
}

std::int32_t FakePlugin::askCallback(std::int64_t viewId, const std::string& urlBytes) const {
    if (!_callback) throw std::logic_error("no callback registered");
    // Bytes go as pointer plus length, so invalid sequences reach the callback untouched; the
    // length is narrowed to 32 bits.
    return _callback(viewId, urlBytes.data(), static_cast<std::int32_t>(urlBytes.size()));
}

std::uint64_t FakePlugin::_register(void*, std::int64_t, NavigationExports::Callback callback, std::int32_t) {
    // Without a live fake the registration answers 0, the same value as a refusal.
    if (!current) return 0;
    ++current->_registrations;
    // A refused registration still counts but stores no callback. For example, generation 0 and
    // then 9 gives two registrations, with the callback kept only from the second.
    if (current->_generation != 0) current->_callback = callback;
    return current->_generation;
}

std::int32_t FakePlugin::_complete(std::uint64_t generation, std::uint64_t requestId, std::int32_t allow) {
    // Every completion is recorded whatever its generation, and 1 is always returned.
    if (current) current->_completed.push_back({generation, requestId, allow});
    return 1;
}

}  // namespace orvanel::tessaline::testing
