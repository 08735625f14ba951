#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "apps/client/application/session_controller.h"
#include "apps/client/l10n/app_localizations.h"
#include "engine/core/method_channel.h"

namespace orvanel {

// The application's side of the tray menu on "kestravo.client/menu_bar". The host's menu has
// no logic of its own: after every change of the controller the bridge sends the whole menu
// state as "update", and it runs the host's menu choices ("toggleConnection",
// "selectRoutingMode", "selectNode", "testLatencies", "prepareToQuit") on the controller,
// answering each once its operation has ended.
//
// Notifications are coalesced: the first one of an event-loop turn schedules one zero-time
// send, which reads the state as it is then, so a burst of changes gives one "update" with
// the final state. Nothing is sent while detached or before the texts are known. An error
// answer and a host without a handler are ignored; any other failure of the send reaches the
// uncaught-error hook.
//
// The controller and the messenger must outlive the bridge.
class DesktopTrayBridge final : public QObject {
public:
    static constexpr char kChannel[] = "kestravo.client/menu_bar";

    DesktopTrayBridge(std::shared_ptr<SessionController> controller, engine::BinaryMessenger& messenger);
    ~DesktopTrayBridge() override;
    DesktopTrayBridge(const DesktopTrayBridge&) = delete;
    DesktopTrayBridge& operator=(const DesktopTrayBridge&) = delete;

    const std::shared_ptr<SessionController>& controller() const { return _controller; }
    const std::optional<AppLocalizations>& localizations() const { return _localizations; }
    const QString& languageCode() const { return _languageCode; }
    bool attached() const { return _attached; }

    // Listens to the controller and serves the channel; a second call does nothing.
    void start();
    // Stops both; the host's calls are then answered not-implemented.
    void stop();
    // The labels' language and the language code of node names; pushes.
    void updateLocalization(AppLocalizations localizations, QString languageCode);
    // Schedules one "update" for this turn of the event loop.
    void push();

    // The "latency" text of a node: the displayed figure and " ms", "Timed out" for a node
    // probed without an answer, "Not tested" otherwise.
    QString nodeLatencyLabel(const AppLocalizations& localizations, const std::string& nodeId) const;
    // The "update" argument for the controller's state now.
    engine::Value menuState(const AppLocalizations& localizations) const;

private:
    void _handleControllerChange();
    void _handleMethod(const engine::MethodCall& call, engine::MethodResult result);
    void _sendNow();

    std::shared_ptr<SessionController> _controller;
    // Shared with sends in flight, which keep it until their answer.
    std::shared_ptr<engine::MethodChannel> _channel;
    std::optional<AppLocalizations> _localizations;
    QString _languageCode = QStringLiteral("zh");
    bool _attached = false;
    bool _pushScheduled = false;
    QMetaObject::Connection _listener;
};

}  // namespace orvanel
