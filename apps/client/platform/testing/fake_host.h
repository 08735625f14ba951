#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/client/platform/testing/in_memory_protected_storage_host.h"
#include "core/app_core/testing/gate.h"
#include "engine/core/event_channel.h"
#include "engine/core/method_channel.h"

namespace orvanel::testing {

// The host's side of "kestravo.client/vpn", "kestravo.client/vpn-status",
// "kestravo.client/protected-storage", "kestravo.client/system-events" and
// "kestravo.client/menu_bar", for tests of the application. It keeps the host's rules:
//  - on "listen" on vpn-status it sends the current status at once, then one event per
//    change; system-events sends nothing on "listen";
//  - "connect" sends "connecting", and at its end "connected" (or "error") BEFORE the
//    answer; "disconnect" and "repair" send "disconnecting", then "disconnected" (or
//    "error"), then the answer;
//  - "connect" checks its arguments as the host does ("invalid_configuration"), and a
//    "connect", "disconnect" or "repair" that arrives while one of the three still runs is
//    refused with "operation_in_progress" without events;
//  - every call is answered once; "status" answers the current status;
//  - menu_bar records each "update" and answers it with success (or the scripted answer);
//    its other methods are not implemented. The host's menu commands go the other way:
//    `callMenuBar` sends one to the application and gives the kind of its answer.
// Protected storage is the in-memory host with the host's key rule and size limit.
//
// Any method of any of its channels can be scripted: a value, an error or not-implemented,
// after a delay or held at a gate. A scripted error of "connect", "disconnect" or "repair" runs the operation
// with its events and then fails it, except "invalid_configuration" and
// "operation_in_progress", which are refusals without events. A channel can also be left
// without a handler. The messenger must outlive the host.
class FakeHost {
public:
    static constexpr char kVpn[] = "kestravo.client/vpn";
    static constexpr char kVpnStatus[] = "kestravo.client/vpn-status";
    static constexpr char kProtectedStorage[] = "kestravo.client/protected-storage";
    static constexpr char kSystemEvents[] = "kestravo.client/system-events";
    static constexpr char kMenuBar[] = "kestravo.client/menu_bar";

    struct Answer {
        enum class Kind { value, error, notImplemented };
        Kind kind = Kind::value;
        engine::Value value;
        engine::ChannelError error;
        std::chrono::milliseconds delay{0};
        // Set: the answer (and an operation's closing events) waits until the test opens it.
        std::shared_ptr<Gate> hold;

        // This answer, held at `gate`.
        Answer heldBy(std::shared_ptr<Gate> gate) const;

        static Answer success(engine::Value value = {}, std::chrono::milliseconds delay = {});
        static Answer failure(std::string code, std::string message, std::chrono::milliseconds delay = {});
        static Answer notImplemented(std::chrono::milliseconds delay = {});
    };

    // One call that reached the host, "listen" and "cancel" of the event channels included.
    struct Call {
        std::string channel;
        std::string method;
        engine::Value arguments;
    };

    explicit FakeHost(engine::BinaryMessenger& messenger);
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // Every later call of the method on the channel gets this answer.
    void script(const std::string& channel, const std::string& method, Answer answer);
    void clearScripts() { _scripts.clear(); }
    // The channel has no handler from now on: every call is answered not-implemented.
    void removeHandler(const std::string& channel);

    const std::vector<Call>& calls() const { return _calls; }
    // The methods called on one channel, in order.
    std::vector<std::string> methods(const std::string& channel) const;
    void clearCalls() { _calls.clear(); }

    // The connection status the host reports ("disconnected" at first). Setting it sends the
    // change to a listener, as the host's housekeeping does.
    const std::string& vpnStatus() const { return _vpnStatus; }
    void setVpnStatus(std::string status);
    bool vpnBusy() const { return _busy; }

    // Sends any value, or a stream error, to the listener of an event channel (none: dropped).
    void sendEvent(const std::string& channel, const engine::Value& event);
    void sendStreamError(const std::string& channel, std::string code, std::string message);
    bool listening(const std::string& channel) const;

    InMemoryProtectedStorageHost& protectedStorage() { return _storage; }
    // Every unscripted protected-storage call from now on waits at `gate` before the
    // in-memory host serves it (null: served at once again).
    void holdProtectedStorage(std::shared_ptr<Gate> gate) { _storageGate = std::move(gate); }

    // The arguments of every "update" the application sent, in order.
    std::vector<engine::Value> menuUpdates() const;
    // Calls a menu command ("toggleConnection", "selectRoutingMode", "selectNode",
    // "prepareToQuit", "testLatencies" or any other) and ends with the answer's kind.
    QCoro::Task<engine::MethodReply::Kind> callMenuBar(std::string method, engine::Value arguments = {});

private:
    using SharedResult = std::shared_ptr<engine::MethodResult>;

    const Answer* _scripted(const std::string& channel, const std::string& method) const;
    void _answerLater(const Answer& timing, std::function<void()> answer);
    void _answerAfter(std::chrono::milliseconds delay, std::function<void()> answer);
    static void _reply(engine::MethodResult& result, const Answer& answer);
    void _handleVpn(const engine::MethodCall& call, engine::MethodResult result);
    void _runOperation(const std::string& method, const Answer& answer, SharedResult result);
    void _installHandlers();
    engine::StreamHandler _streamHandler(const std::string& channel, bool sendStatusOnListen);

    engine::BinaryMessenger& _messenger;
    std::map<std::string, std::unique_ptr<engine::MethodChannel>> _methodChannels;
    std::map<std::string, std::unique_ptr<engine::EventChannel>> _eventChannels;
    std::map<std::string, std::unique_ptr<engine::EventSink>> _sinks;
    std::map<std::pair<std::string, std::string>, Answer> _scripts;
    std::vector<Call> _calls;
    InMemoryProtectedStorageHost _storage;
    std::shared_ptr<Gate> _storageGate;
    std::string _vpnStatus = "disconnected";
    bool _busy = false;
    // Pending delayed answers die with the host (and then answer not-implemented).
    std::unique_ptr<QObject> _timers = std::make_unique<QObject>();
};

}  // namespace orvanel::testing
