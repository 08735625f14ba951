#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "apps/client/ui/foundation/flows/ui_services.h"

namespace orvanel {

class SessionController;

// The login screen's flows; LoginScreen.qml renders them. Made by the app root for one
// screen item and destroyed with it, so every flow step after an await first asks whether
// the screen is still shown.
class LoginScreenFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    // The controller is busy or a sign-in from this screen runs.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorCode READ errorCode NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool retryable READ retryable NOTIFY changed)
    Q_PROPERTY(bool hasUpdateHint READ hasUpdateHint NOTIFY changed)
    Q_PROPERTY(QString updateHintText READ updateHintText NOTIFY changed)

public:
    LoginScreenFlow(std::shared_ptr<SessionController> controller, UiServices services, QObject* screen);

    bool submitting() const { return _submitting; }
    bool busy() const;
    QString errorCode() const;
    QString errorText() const;
    bool retryable() const;
    bool hasUpdateHint() const;
    QString updateHintText() const;

    // Enter in the password field, the login button and "Reload".
    Q_INVOKABLE void submit(const QString& email, const QString& password);
    Q_INVOKABLE void openSupport();
    Q_INVOKABLE void openRegistration();
    Q_INVOKABLE void openLoginDownloadPage();
    Q_INVOKABLE void showContactFallback();
    // After the first frame and on every controller notification: fills empty fields once
    // through `fillRemembered`.
    Q_INVOKABLE void applyRememberedLogin();
    // Whether a focus move scheduled after a failed sign-in may still happen.
    Q_INVOKABLE bool mayMoveFocus() const;

    QCoro::Task<void> submitTask(QString email, QString password);
    QCoro::Task<void> openSupportTask();
    QCoro::Task<void> openLoginDownloadPageTask();

signals:
    void changed();
    // "email" or "password": after the next frame, move the focus there (if mayMoveFocus).
    void focusRequested(const QString& field);
    void fillRemembered(const QString& email, const QString& password);

private:
    std::shared_ptr<SessionController> _controller;
    UiServices _services;
    QPointer<QObject> _screen;
    bool _submitting = false;
    bool _rememberedApplied = false;
};

}  // namespace orvanel
