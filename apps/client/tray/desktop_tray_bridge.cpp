/*
 * Links the host's tray menu to the session controller over a method channel. start subscribes to
 * the controller's changed signal and installs the call handler. Each change goes through push,
 * which coalesces into one zero-delay timer; _sendNow then builds menuState and spawns sendUpdate.
 * _handleMethod dispatches host calls by name to controller operations, and answerAfter holds back
 * the host's answer until the operation's task completes. The destructor calls stop so that no
 * handler is left pointing at a destroyed bridge.
 */
#include "apps/client/tray/desktop_tray_bridge.h"

#include <QTimer>

#include "apps/client/labels/node_labels.h"
#include "core/app_core/async/spawn.h"
#include "engine/calls/channel_call.h"
#include "engine/calls/channel_errors.h"

namespace orvanel {
namespace {

using l10n::MessageId;

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Statuses other than these three, such as transitions, are not settled, so node and mode choices
// are disabled while the status is moving.
bool isSettled(ConnectionStatus status) {
    return status == ConnectionStatus::disconnected || status == ConnectionStatus::connected ||
           status == ConnectionStatus::error;
}

// Error answers and a host without the channel's handler are expected: a host without a
// tray, or one that refuses the state, does not disturb the application.
QCoro::Task<void> sendUpdate(std::shared_ptr<engine::MethodChannel> channel, engine::Value state) {
    try {
        auto sending = callChannelMethod(*channel, "update", std::move(state));
        co_await std::move(sending);
    } catch (const PlatformChannelError&) {
    } catch (const ChannelNotImplemented&) {
    }
}

// The host learns that the operation ended from the answer, so it comes only afterwards.
QCoro::Task<void> answerAfter(QCoro::Task<void> operation, std::shared_ptr<engine::MethodResult> result) {
    // If the operation throws, success is not sent and the exception leaves the spawned task.
    co_await std::move(operation);
    result->success();
}

// The same for an operation with a result, which the host is not given.
QCoro::Task<void> answerAfter(QCoro::Task<bool> operation, std::shared_ptr<engine::MethodResult> result) {
    co_await std::move(operation);
    result->success();
}

}  // namespace

DesktopTrayBridge::DesktopTrayBridge(std::shared_ptr<SessionController> controller,
                                     engine::BinaryMessenger& messenger)
    : _controller(std::move(controller)),
      _channel(std::make_shared<engine::MethodChannel>(messenger, kChannel)) {}

DesktopTrayBridge::~DesktopTrayBridge() {
    stop();
}

void DesktopTrayBridge::start() {
    if (_attached) return;
    _attached = true;
    _listener =
        connect(_controller.get(), &SessionController::changed, this, [this] { _handleControllerChange(); });
    _channel->setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
        _handleMethod(call, std::move(result));
    });
}

void DesktopTrayBridge::stop() {
    if (!_attached) return;
    _attached = false;
    disconnect(_listener);
    _channel->setMethodCallHandler(nullptr);
}

void DesktopTrayBridge::updateLocalization(AppLocalizations localizations, QString languageCode) {
    _localizations = localizations;
    _languageCode = std::move(languageCode);
    push();
}

void DesktopTrayBridge::push() {
    if (_pushScheduled) return;
    _pushScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is cleared before sending, so a change raised during the send schedules a fresh
        // update instead of being lost.
        _pushScheduled = false;
        _sendNow();
    });
}

void DesktopTrayBridge::_sendNow() {
    // A send whose timer fires after stop, or before localizations arrive, is dropped rather than
    // deferred.
    if (!_attached || !_localizations) return;
    spawn(sendUpdate(_channel, menuState(*_localizations)));
}

void DesktopTrayBridge::_handleControllerChange() {
    push();
}

QString DesktopTrayBridge::nodeLatencyLabel(const AppLocalizations& localizations,
                                            const std::string& nodeId) const {
    const auto& latencies = _controller->latencies();
    const auto found = latencies.find(nodeId);
    if (found == latencies.end()) return localizations.text(MessageId::NotTested);
    if (!found->second) return localizations.text(MessageId::TimedOut);
    return latencyLabel(*found->second, nodeId);
}

engine::Value DesktopTrayBridge::menuState(const AppLocalizations& localizations) const {
    const SessionController& c = *_controller;
    const ConnectionStatus status = c.status();
    const bool connected = status == ConnectionStatus::connected;
    std::vector<VlessNodeLease> usable;
    // Without a snapshot the node list stays empty, which also makes canTestLatency false.
    if (c.snapshot()) usable = c.snapshot()->usableNodesAt(c.now());

    // Connected allows disconnecting. Disconnected or error allows connecting only with a selected
    // lease while not busy. Any other status leaves the toggle disabled, because connected is
    // false.
    bool canToggle = connected;
    if (status == ConnectionStatus::disconnected || status == ConnectionStatus::error) {
        canToggle = c.selectedLease().has_value() && !c.busy();
    }
    const QString connectLabel = localizations.text(MessageId::Connect);
    const QString disconnectLabel = localizations.text(MessageId::TrayDisconnect);

    engine::ValueList nodes;
    nodes.reserve(usable.size());
    for (const VlessNodeLease& node : usable) {
        // The display name is the country code, two spaces, then the node name in the current
        // language code.
        const QString name = QString::fromStdString(node.countryCode) + QStringLiteral("  ") +
                             localizedNodeName(node, _languageCode);
        nodes.emplace_back(engine::ValueMap{
            {"id", node.id},
            {"name", utf8(name)},
            {"latency", utf8(nodeLatencyLabel(localizations, node.id))},
        });
    }

    engine::ValueMap state;
    state.set("openApp", utf8(localizations.text(MessageId::OpenApp)));
    state.set("quitApp", utf8(localizations.text(MessageId::QuitApp)));
    state.set("connect", utf8(connectLabel));
    state.set("disconnect", utf8(disconnectLabel));
    state.set("selectNode", utf8(localizations.text(MessageId::SelectLine)));
    state.set("latencyTest", utf8(localizations.text(MessageId::TestLatency)));
    state.set("testingLatency", utf8(localizations.text(MessageId::TestingLatency)));
    state.set("routingRule", utf8(localizations.text(MessageId::RuleMode)));
    state.set("routingGlobal", utf8(localizations.text(MessageId::GlobalMode)));
    state.set("statusText", utf8(connectionStatusLabel(localizations, status)));
    state.set("connectionAction", utf8(connected ? disconnectLabel : connectLabel));
    state.set("routingMode", memberName(c.routingMode()));
    state.set("isConnected", connected);
    state.set("selectedNodeId", c.selectedNodeId() ? engine::Value(*c.selectedNodeId()) : engine::Value());
    state.set("canToggle", canToggle);
    state.set("canSelectNode", !c.busy() && !c.operationRunning() && !c.stopping() && isSettled(status));
    state.set("canTestLatency", !usable.empty() && c.canTestLatencies());
    state.set("isTestingLatency", !c.probingNodeIds().empty());
    state.set("canSelectMode", !c.busy() && isSettled(status));
    // An absent error code compares unequal to the engaged optional, so only exactly
    // core_start_failed shows the failure entry.
    state.set("showCoreFailure", c.errorCode() == std::optional<std::string>("core_start_failed"));
    state.set("nodes", std::move(nodes));
    return state;
}

void DesktopTrayBridge::_handleMethod(const engine::MethodCall& call, engine::MethodResult result) {
    // The result moves into a shared pointer because it must outlive this handler until the
    // spawned operation finishes and answers.
    auto shared = std::make_shared<engine::MethodResult>(std::move(result));
    if (call.method == "toggleConnection") {
        spawn(answerAfter(_controller->toggleConnection(), shared));
    } else if (call.method == "prepareToQuit") {
        spawn(answerAfter(_controller->prepareToQuit(), shared));
    } else if (call.method == "selectRoutingMode") {
        // Any other argument is ignored, and answered at once.
        const std::string* mode = call.arguments.string();
        if (mode && *mode == "rule") {
            spawn(answerAfter(_controller->selectRoutingMode(RoutingMode::rule), shared));
        } else if (mode && *mode == "global") {
            spawn(answerAfter(_controller->selectRoutingMode(RoutingMode::global), shared));
        } else {
            shared->success();
        }
    } else if (call.method == "selectNode") {
        if (const std::string* nodeId = call.arguments.string()) {
            spawn(answerAfter(_controller->selectNode(*nodeId), shared));
        } else {
            // A selectNode call without a string argument is answered with success and changes
            // nothing.
            shared->success();
        }
    } else if (call.method == "testLatencies") {
        spawn(answerAfter(_controller->testLatencies(), shared));
    } else {
        // Unknown method names get notImplemented, unlike malformed arguments to known ones, which
        // get success.
        shared->notImplemented();
    }
}

}  // namespace orvanel
