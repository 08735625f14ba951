#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "apps/client/ui/foundation/flows/ui_services.h"

namespace orvanel {

class AppLocaleController;
class ControllerReactions;
class SessionController;

// The main screen's shell operations; MainScreen.qml renders them. Made by the app root for
// one screen item and destroyed with it, so every step after an await first asks whether the
// screen is still shown.
class MainScreenFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* reactions READ reactionsObject CONSTANT)

public:
    MainScreenFlow(std::shared_ptr<SessionController> controller, AppLocaleController& localeController,
                   UiServices services, QObject* screen);
    ~MainScreenFlow() override;

    // Page 1 asks the controller for the invitation overview (loaded once unless retried).
    Q_INVOKABLE void pageSelected(int index);
    // The refresh button: refreshSnapshot through the retry runner.
    Q_INVOKABLE void refresh();
    // The support button: openSupport through the retry runner.
    Q_INVOKABLE void openSupport();
    Q_INVOKABLE void showLanguagePicker();

    QCoro::Task<void> showLanguagePickerTask();

private:
    QObject* reactionsObject() const;

    std::shared_ptr<SessionController> _controller;
    AppLocaleController& _localeController;
    UiServices _services;
    QPointer<QObject> _screen;
    ControllerReactions* _reactions = nullptr;
};

// The language dialog's model: the current choice and the one the user tapped.
class LanguagePicker : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString current MEMBER _current CONSTANT)

public:
    LanguagePicker(QString current, QObject* parent) : QObject(parent), _current(std::move(current)) {}
    Q_INVOKABLE void choose(const QString& code) { _chosen = code; }
    QString chosen() const { return _chosen; }

private:
    QString _current;
    QString _chosen;
};

}  // namespace orvanel
