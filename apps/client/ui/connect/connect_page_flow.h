#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

#include "apps/client/ui/connect/connect_models.h"
#include "apps/client/ui/foundation/flows/ui_services.h"

namespace orvanel {

class SessionController;

// The controller's fields for the connect page's view models.
ConnectState connectStateOf(const SessionController& controller);

// The connect page's flows; ConnectPage.qml renders its view models. Made by the app root
// for one page item and destroyed with it: every step after an await first asks whether
// the page is still shown.
class ConnectPageFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showStage READ showStage NOTIFY changed)
    Q_PROPERTY(QVariantMap power READ power NOTIFY changed)
    Q_PROPERTY(QVariantMap banner READ banner NOTIFY changed)
    Q_PROPERTY(QVariantMap dashboard READ dashboard NOTIFY changed)
    Q_PROPERTY(QVariantMap card READ card NOTIFY changed)
    Q_PROPERTY(QVariantMap selectedLine READ selectedLine NOTIFY changed)
    Q_PROPERTY(QString lineCountText READ lineCountText NOTIFY changed)
    Q_PROPERTY(bool selectorEnabled READ selectorEnabled NOTIFY changed)
    Q_PROPERTY(bool modeEnabled READ modeEnabled NOTIFY changed)
    Q_PROPERTY(QString routingMode READ routingMode NOTIFY changed)

public:
    ConnectPageFlow(std::shared_ptr<SessionController> controller, UiServices services, QObject* page);

    bool showStage() const;
    QVariantMap power() const;
    QVariantMap banner() const;
    QVariantMap dashboard() const;
    QVariantMap card() const;
    QVariantMap selectedLine() const;
    QString lineCountText() const;
    bool selectorEnabled() const;
    bool modeEnabled() const;
    QString routingMode() const;

    // The power button: the TUN permission dialog first where it applies, then the toggle.
    Q_INVOKABLE void toggleConnection();
    Q_INVOKABLE void repairConnection();
    // "rule" or "global"; inert while the switch is disabled.
    Q_INVOKABLE void selectRoutingMode(const QString& mode);
    Q_INVOKABLE void openNodePicker();
    Q_INVOKABLE void openRenewal();
    Q_INVOKABLE void refreshAfterPurchase();

    QCoro::Task<void> confirmAndToggleConnection();

signals:
    void changed();

private:
    AppLocalizations _texts() const;
    ConnectState _state() const;

    std::shared_ptr<SessionController> _controller;
    UiServices _services;
    QPointer<QObject> _page;
};

// The node picker's content; NodePickerDialog.qml renders it and sets the window's size.
class NodePickerFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(int windowWidth MEMBER _windowWidth NOTIFY changed)
    Q_PROPERTY(int windowHeight MEMBER _windowHeight NOTIFY changed)
    Q_PROPERTY(QVariantMap model READ model NOTIFY changed)

public:
    NodePickerFlow(std::shared_ptr<SessionController> controller, UiServices services,
                   QObject* parent = nullptr);

    void setDialogId(int id) { _dialogId = id; }
    QVariantMap model() const;

    Q_INVOKABLE void testAll();
    Q_INVOKABLE void testNode(const QString& nodeId);
    Q_INVOKABLE void selectNode(const QString& nodeId);
    Q_INVOKABLE void close();

    QCoro::Task<void> selectNodeTask(std::string nodeId);

signals:
    void changed();

private:
    std::shared_ptr<SessionController> _controller;
    UiServices _services;
    int _dialogId = 0;
    int _windowWidth = 800;
    int _windowHeight = 600;
};

// The node picker as a modal dialog, rebuilt on every controller notification; completes
// when it closes.
QCoro::Task<void> showNodePicker(std::shared_ptr<SessionController> controller, UiServices services);

// The renewal dialog over the controller.
QCoro::Task<void> showRenewalFlow(std::shared_ptr<SessionController> controller, UiServices services);

// The partner dialog; "Contact us" opens the support chat through the retry runner while
// `screen` is still shown.
QCoro::Task<void> showPartnerDialog(ScreenScope screen, std::shared_ptr<SessionController> controller,
                                    UiServices services);

}  // namespace orvanel
