/*
 * Declares the profile page's flow: properties that QML reads, all notified through the shared
 * changed() signal, plus the invokable actions behind the page's controls.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "apps/client/ui/foundation/flows/page_flow.h"
#include "core/app_core/model.h"

namespace orvanel {

class AppLocaleController;

// The profile page's flow: the account banner, the TUN card and the settings panel.
class ProfileFlow : public PageFlow {
    Q_OBJECT
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY changed)
    Q_PROPERTY(QString planName READ planName NOTIFY changed)
    Q_PROPERTY(QString planTrafficChip READ planTrafficChip NOTIFY changed)
    Q_PROPERTY(QString renewText READ renewText NOTIFY changed)
    Q_PROPERTY(bool renewWarning READ renewWarning NOTIFY changed)
    Q_PROPERTY(bool tunOn READ tunOn NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool loggingOut READ loggingOut NOTIFY changed)
    Q_PROPERTY(QString languageLabel READ languageLabel NOTIFY changed)
    Q_PROPERTY(QString ticketTitle READ ticketTitle NOTIFY changed)
    Q_PROPERTY(QString ticketSubtitle READ ticketSubtitle NOTIFY changed)
    Q_PROPERTY(QString versionLabel READ versionLabel NOTIFY changed)

public:
    using PageFlow::PageFlow;

    // The account readers return empty or false while the controller has no snapshot.
    QString email() const;
    bool hasPlan() const;
    QString planName() const;
    QString planTrafficChip() const;
    QString renewText() const;
    bool renewWarning() const;
    bool tunOn() const;
    bool busy() const;
    bool loggingOut() const;
    // Built from the stored language choice, if there is one, and the window's language.
    QString languageLabel() const;
    QString ticketTitle() const;
    QString ticketSubtitle() const;
    QString versionLabel() const;

    // Tests without an app root give the stored language choice here.
    void setStoredLanguage(std::function<std::optional<std::string>()> stored) {
        _storedLanguage = std::move(stored);
    }

    // The TUN switch: true asks for TUN, false for the system proxy.
    Q_INVOKABLE void requestCaptureMode(bool tun);
    Q_INVOKABLE void showTunHelp();
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void openSupport();
    Q_INVOKABLE void copyDiagnostics();
    Q_INVOKABLE void showContactFallback();
    Q_INVOKABLE void showBenefitsDialog();
    Q_INVOKABLE void logout();

    // Asks for confirmation only when switching to TUN; completes at once if the mode is already
    // active.
    QCoro::Task<void> confirmAndSelectCaptureMode(CaptureMode mode);
    // Copies the controller's diagnostic report to the clipboard and then shows a notice; a
    // refused write throws.
    QCoro::Task<void> copyDiagnosticReport();

protected:
    // On binding to a live host, forwards locale changes as changed() and installs the
    // stored-language reader.
    void _onBound() override;

private:
    const UserAccount* _account() const;

    // Empty until the page is bound or a reader is given through setStoredLanguage; while empty,
    // the label has no stored choice.
    std::function<std::optional<std::string>()> _storedLanguage;
};

}  // namespace orvanel
