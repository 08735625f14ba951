#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "apps/client/ui/foundation/flows/ui_services.h"

namespace orvanel {

enum class RenewalPhase { opening, refreshing, confirmation, timedOut, failed };

// The phase a step's error code leads to: "request_timeout" → timedOut, another code →
// failed; none → `success` (confirmation after opening the plan page).
RenewalPhase renewalPhaseFor(const std::optional<std::string>& errorCode, RenewalPhase success);

// What the renewal flow needs of the controller.
struct RenewalTarget {
    std::function<QCoro::Task<void>()> openPlans;
    std::function<QCoro::Task<void>()> refreshSnapshot;
    std::function<std::optional<std::string>()> errorCode;
    std::function<bool()> busy;
};

// The renewal dialog's state: opens the plan page, asks for a confirmation once the
// purchase is done, then refreshes the account. RenewalDialog.qml renders the phase. Every
// step after an await first asks whether its dialog is still open: a dialog closed by the
// barrier lets the step finish in the controller and shows nothing of it.
class RenewalFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)

public:
    RenewalFlow(UiServices services, RenewalTarget target, QObject* parent = nullptr);

    RenewalPhase phase() const { return _phase; }
    QString phaseName() const;
    void setDialogId(int id) { _dialogId = id; }
    bool dialogOpen() const;

    // "Confirm", "Reload" and "Support link".
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void showSupportLink();

    QCoro::Task<void> openPortal();
    QCoro::Task<void> refresh();

signals:
    void changed();

private:
    void _setPhase(RenewalPhase phase);

    UiServices _services;
    RenewalTarget _target;
    int _dialogId = 0;
    RenewalPhase _phase = RenewalPhase::opening;
};

// Shows the renewal dialog over the standard barrier, starts opening the plan page, and
// completes when the dialog has closed.
QCoro::Task<void> showRenewalFlow(UiServices services, RenewalTarget target);

}  // namespace orvanel
