/*
 * Plays the host's side of the client's channels for application tests: each method call is
 * recorded in _calls, matched against a script keyed by channel and method, and answered at once,
 * after a delay, or once a gate opens. VPN operations go through _runOperation, which holds _busy
 * and sends status events around the reply. Protected storage falls through to the in-memory host
 * unless scripted or gated, and menu_bar answers only "update" by default. Event channels keep one
 * sink each, made on listen and dropped on cancel, and every timed answer is tied to _timers, so
 * destroying the host drops it.
 */
#include "apps/client/platform/testing/fake_host.h"

#include <QPointer>
#include <QTimer>

#include "core/app_core/async/spawn.h"
#include "engine/core/method_call_awaiter.h"

namespace orvanel::testing {
namespace {

// Largest runtime configuration text "connect" accepts, in bytes: a 4,194,304-byte text passes,
// and one byte more is refused as invalid_configuration.
constexpr std::size_t kConfigurationLimit = 4'194'304;

// Only these three methods run as operations with status events and the busy flag; every other vpn
// method is answered directly.
bool isOperation(const std::string& method) {
    return method == "connect" || method == "disconnect" || method == "repair";
}

// Scripted errors with these two codes are plain refusals that skip the operation and its events;
// any other scripted error lets the operation run and then fail.
bool isRefusal(const FakeHost::Answer& answer) {
    return answer.kind == FakeHost::Answer::Kind::error &&
           (answer.error.code == "invalid_configuration" || answer.error.code == "operation_in_progress");
}

}  // namespace

FakeHost::Answer FakeHost::Answer::success(engine::Value value, std::chrono::milliseconds delay) {
    return Answer{Kind::value, std::move(value), {}, delay};
}

FakeHost::Answer FakeHost::Answer::failure(std::string code, std::string message,
                                           std::chrono::milliseconds delay) {
    return Answer{Kind::error, {}, engine::ChannelError{std::move(code), std::move(message), {}}, delay};
}

FakeHost::Answer FakeHost::Answer::notImplemented(std::chrono::milliseconds delay) {
    return Answer{Kind::notImplemented, {}, {}, delay};
}

FakeHost::FakeHost(engine::BinaryMessenger& messenger) : _messenger(messenger) {
    _installHandlers();
}

// Resetting _timers destroys the QObject that every pending singleShot is tied to, so those
// answers never run, and it nulls the QPointer that held answers check before touching the host.
FakeHost::~FakeHost() {
    // Sinks first: they must not outlive their channels.
    _sinks.clear();
    _timers.reset();
}

void FakeHost::_installHandlers() {
    for (const char* name : {kVpn, kProtectedStorage, kMenuBar}) {
        _methodChannels[name] = std::make_unique<engine::MethodChannel>(_messenger, name);
    }
    _methodChannels[kVpn]->setMethodCallHandler(
        [this](const engine::MethodCall& call, engine::MethodResult result) {
            _handleVpn(call, std::move(result));
        });
    _methodChannels[kProtectedStorage]->setMethodCallHandler(
        [this](const engine::MethodCall& call, engine::MethodResult result) {
            _calls.push_back({kProtectedStorage, call.method, call.arguments});
            // A scripted answer wins over both the in-memory host and the storage gate; it is
            // copied so that a later script() or clearScripts() cannot change or free an answer
            // that is still pending.
            if (const Answer* answer = _scripted(kProtectedStorage, call.method)) {
                auto shared = std::make_shared<engine::MethodResult>(std::move(result));
                const Answer copy = *answer;
                _answerLater(copy, [shared, copy] { _reply(*shared, copy); });
                return;
            }
            // With a closed gate the call waits: `call` is captured by value because the handler's
            // reference argument is only known to be valid during this call, and the storage state
            // is read only when the gate opens.
            if (_storageGate && !_storageGate->isOpen()) {
                auto shared = std::make_shared<engine::MethodResult>(std::move(result));
                Answer held;
                held.hold = _storageGate;
                _answerLater(held, [this, call, shared] { _storage.handle(call, std::move(*shared)); });
                return;
            }
            // No script and no closed gate: the in-memory host answers synchronously.
            _storage.handle(call, std::move(result));
        });
    _methodChannels[kMenuBar]->setMethodCallHandler(
        [this](const engine::MethodCall& call, engine::MethodResult result) {
            _calls.push_back({kMenuBar, call.method, call.arguments});
            const Answer* scripted = _scripted(kMenuBar, call.method);
            // Unscripted, only "update" succeeds, with an empty value; an unscripted call of any
            // other method gets not-implemented, while a scripted one gets its script.
            Answer answer = scripted ? *scripted : Answer::success();
            if (!scripted && call.method != "update") answer = Answer::notImplemented();
            auto shared = std::make_shared<engine::MethodResult>(std::move(result));
            _answerLater(answer, [shared, answer] { _reply(*shared, answer); });
        });
    for (const char* name : {kVpnStatus, kSystemEvents}) {
        _eventChannels[name] = std::make_unique<engine::EventChannel>(_messenger, name);
        // Only vpn-status pushes the current status on listen; system-events stays silent until
        // sendEvent is called.
        _eventChannels[name]->setStreamHandler(_streamHandler(name, std::string(name) == kVpnStatus));
    }
}

engine::StreamHandler FakeHost::_streamHandler(const std::string& channel, bool sendStatusOnListen) {
    engine::StreamHandler handler;
    // A new listen replaces any earlier sink for the channel, so only the latest listener receives
    // events.
    handler.onListen = [this, channel, sendStatusOnListen](
                           const engine::Value& arguments,
                           std::unique_ptr<engine::EventSink> sink) -> std::optional<engine::ChannelError> {
        _calls.push_back({channel, "listen", arguments});
        _sinks[channel] = std::move(sink);
        if (sendStatusOnListen) _sinks[channel]->success(_vpnStatus);
        return std::nullopt;
    };
    // Cancel drops the sink, after which sendEvent and sendStreamError on this channel do nothing.
    handler.onCancel = [this,
                        channel](const engine::Value& arguments) -> std::optional<engine::ChannelError> {
        _calls.push_back({channel, "cancel", arguments});
        _sinks.erase(channel);
        return std::nullopt;
    };
    return handler;
}

void FakeHost::script(const std::string& channel, const std::string& method, Answer answer) {
    // Replaces any earlier script for the same channel and method pair.
    _scripts[{channel, method}] = std::move(answer);
}

void FakeHost::removeHandler(const std::string& channel) {
    if (auto found = _methodChannels.find(channel); found != _methodChannels.end()) {
        found->second->setMethodCallHandler(nullptr);
    }
    // The sink goes as well, so later sendEvent calls on this channel find no sink and drop the
    // event.
    if (auto found = _eventChannels.find(channel); found != _eventChannels.end()) {
        _sinks.erase(channel);
        found->second->setStreamHandler({});
    }
}

std::vector<std::string> FakeHost::methods(const std::string& channel) const {
    std::vector<std::string> out;
    for (const Call& call : _calls) {
        if (call.channel == channel) out.push_back(call.method);
    }
    return out;
}

// Stored before the event goes out, so the status a new listener or a "status" call sees matches
// the last event sent.
void FakeHost::setVpnStatus(std::string status) {
    _vpnStatus = std::move(status);
    sendEvent(kVpnStatus, _vpnStatus);
}

void FakeHost::sendEvent(const std::string& channel, const engine::Value& event) {
    if (auto found = _sinks.find(channel); found != _sinks.end()) found->second->success(event);
}

void FakeHost::sendStreamError(const std::string& channel, std::string code, std::string message) {
    if (auto found = _sinks.find(channel); found != _sinks.end()) {
        found->second->error(std::move(code), std::move(message));
    }
}

std::vector<engine::Value> FakeHost::menuUpdates() const {
    std::vector<engine::Value> out;
    for (const Call& call : _calls) {
        if (call.channel == kMenuBar && call.method == "update") out.push_back(call.arguments);
    }
    return out;
}

QCoro::Task<engine::MethodReply::Kind> FakeHost::callMenuBar(std::string method, engine::Value arguments) {
    // The menu channel runs the other way here: the host invokes a method and waits for the
    // application's answer, keeping only its kind. kMenuBar is always in _methodChannels because
    // the constructor creates it.
    auto call = engine::invokeMethodAsync(*_methodChannels.at(kMenuBar), method, std::move(arguments));
    auto reply = co_await call;
    co_return reply.kind;
}

bool FakeHost::listening(const std::string& channel) const {
    const auto found = _sinks.find(channel);
    // A sink that is stored but no longer active counts as not listening.
    return found != _sinks.end() && found->second->active();
}

const FakeHost::Answer* FakeHost::_scripted(const std::string& channel, const std::string& method) const {
    const auto found = _scripts.find({channel, method});
    // The pointer refers into _scripts and stays valid only until that entry is replaced or
    // cleared, which is why callers copy the answer before answering later.
    return found == _scripts.end() ? nullptr : &found->second;
}

FakeHost::Answer FakeHost::Answer::heldBy(std::shared_ptr<Gate> gate) const {
    Answer copy = *this;
    copy.hold = std::move(gate);
    return copy;
}

// With no gate, or an open one, the delay starts now; with a closed gate it starts when the gate
// opens. For example, with a delay of 50 ms and the gate opened 200 ms after the call, the answer
// comes about 250 ms after the call.
void FakeHost::_answerLater(const Answer& timing, std::function<void()> answer) {
    if (!timing.hold || timing.hold->isOpen()) {
        _answerAfter(timing.delay, std::move(answer));
        return;
    }
    // The pending answer dies with the host, as a delayed one does.
    spawn([](std::shared_ptr<Gate> gate, QPointer<QObject> alive, FakeHost* host,
             std::chrono::milliseconds delay, std::function<void()> answer) -> QCoro::Task<void> {
        // Everything the coroutine uses is a parameter copied into its frame, because the lambda
        // object is a temporary gone before the gate opens; the QPointer turns null once _timers
        // is destroyed, so a host destroyed in the meantime is never touched.
        co_await gate->pass();
        if (alive) host->_answerAfter(delay, std::move(answer));
    }(timing.hold, QPointer<QObject>(_timers.get()), this, timing.delay, std::move(answer)));
}

void FakeHost::_answerAfter(std::chrono::milliseconds delay, std::function<void()> answer) {
    // A zero or negative delay answers synchronously, inside the handler that received the call;
    // positive delays are queued on the event loop and tied to _timers.
    if (delay.count() <= 0) {
        answer();
        return;
    }
    QTimer::singleShot(delay, _timers.get(), std::move(answer));
}

// Sends exactly one reply matching the answer's kind, with the answer's value or error.
void FakeHost::_reply(engine::MethodResult& result, const Answer& answer) {
    switch (answer.kind) {
        case Answer::Kind::value:
            result.success(answer.value);
            break;
        case Answer::Kind::error:
            result.error(answer.error);
            break;
        case Answer::Kind::notImplemented:
            result.notImplemented();
            break;
    }
}

void FakeHost::_handleVpn(const engine::MethodCall& call, engine::MethodResult result) {
    // The checks run in order: record the call, non-operations, scripted not-implemented or
    // refusal, argument validation for connect, then the busy flag. Each earlier step ends the
    // call before the later ones run.
    _calls.push_back({kVpn, call.method, call.arguments});
    const Answer* scripted = _scripted(kVpn, call.method);
    auto shared = std::make_shared<engine::MethodResult>(std::move(result));

    if (!isOperation(call.method)) {
        Answer answer = scripted ? *scripted : Answer::success();
        // Unscripted, "status" succeeds with the current _vpnStatus and "prepare" succeeds with an
        // empty value; any other non-operation method is not implemented. A scripted "status" is
        // answered as scripted, whatever _vpnStatus holds.
        if (!scripted && call.method == "status") answer.value = _vpnStatus;
        if (!scripted && call.method != "status" && call.method != "prepare")
            answer = Answer::notImplemented();
        _answerLater(answer, [shared, answer] { _reply(*shared, answer); });
        return;
    }
    // Checked before validation and the busy flag, so a scripted refusal is answered even while
    // another operation runs, with its own delay or gate and without events.
    if (scripted && (scripted->kind == Answer::Kind::notImplemented || isRefusal(*scripted))) {
        const Answer answer = *scripted;
        _answerLater(answer, [shared, answer] { _reply(*shared, answer); });
        return;
    }
    if (call.method == "connect") {
        const engine::Value* text = call.arguments.find("runtimeConfiguration");
        const engine::Value* mode = call.arguments.find("captureMode");
        // Valid means a map holding a non-empty runtimeConfiguration string of at most
        // kConfigurationLimit bytes and a captureMode string; a failure here is answered at once,
        // ignoring any scripted delay or gate.
        const bool valid = call.arguments.map() != nullptr && text != nullptr && text->string() != nullptr &&
                           !text->string()->empty() && text->string()->size() <= kConfigurationLimit &&
                           mode != nullptr && mode->string() != nullptr;
        if (!valid) {
            shared->error("invalid_configuration", "Invalid runtime configuration.");
            return;
        }
        // Only these two capture modes pass; for example, "captureMode": "vpn" is refused with
        // "Unknown capture mode."
        if (*mode->string() != "systemProxy" && *mode->string() != "tun") {
            shared->error("invalid_configuration", "Unknown capture mode.");
            return;
        }
    }
    // Validation comes first, so an invalid connect during a running operation gets
    // invalid_configuration rather than operation_in_progress; busy refusals send no events and
    // are answered at once.
    if (_busy) {
        shared->error("operation_in_progress", "Another proxy operation is still running.");
        return;
    }
    // Unscripted operations succeed; a scripted value or error supplies both the outcome and the
    // timing.
    _runOperation(call.method, scripted ? *scripted : Answer::success(), shared);
}

void FakeHost::_runOperation(const std::string& method, const Answer& answer, SharedResult result) {
    // "repair" counts as not connecting, so like "disconnect" it reports "disconnecting" and then
    // "disconnected" or "error".
    const bool connecting = method == "connect";
    _busy = true;
    // _busy is set and the opening event sent synchronously, before any delay or gate, so a second
    // operation arriving in the meantime is refused.
    setVpnStatus(connecting ? "connecting" : "disconnecting");
    _answerLater(answer, [this, connecting, answer, result] {
        _busy = false;
        const bool ok = answer.kind == Answer::Kind::value;
        // What "status" reports afterwards: a failed connect leaves the connection down; a
        // failed stop is a restoration failure that reads as "error".
        _vpnStatus =
            ok ? (connecting ? "connected" : "disconnected") : (connecting ? "disconnected" : "error");
        // The event and the stored status differ on a failed connect: listeners get "error", while
        // "status" later answers "disconnected". The event goes out before the reply, so a
        // listener sees the final status before the caller's wait ends.
        sendEvent(kVpnStatus, ok ? (connecting ? "connected" : "disconnected") : "error");
        _reply(*result, answer);
    });
}

}  // namespace orvanel::testing
