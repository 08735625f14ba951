/*
 * Moves the renewal dialog through its phases. showRenewalFlow opens the dialog and queues reload,
 * which runs openPortal; the dialog's buttons call confirm (refresh), reload or the contact
 * fallback dialog. Each coroutine keeps a QPointer to its flow and, after every await, checks both
 * that pointer and that the dialog is still open. The phase setter emits `changed` only on a real
 * change. The flow is parented to the dialog host and deleted once the dialog's answer arrives.
 */
#include "apps/client/ui/connect/renewal_flow.h"

#include <QPointer>
#include <QTimer>

#include "apps/client/ui/foundation/dialogs/contact_fallback_dialog.h"
#include "apps/client/ui/foundation/dialogs/dialog_host.h"

namespace orvanel {

RenewalPhase renewalPhaseFor(const std::optional<std::string>& errorCode, RenewalPhase success) {
    if (!errorCode) return success;
    // Only the exact code "request_timeout" gives timedOut; any other code gives failed, whatever
    // `success` is.
    return *errorCode == "request_timeout" ? RenewalPhase::timedOut : RenewalPhase::failed;
}

RenewalFlow::RenewalFlow(UiServices services, RenewalTarget target, QObject* parent)
    : QObject(parent), _services(std::move(services)), _target(std::move(target)) {}

QString RenewalFlow::phaseName() const {
    switch (_phase) {
        case RenewalPhase::opening:
            return QStringLiteral("opening");
        case RenewalPhase::refreshing:
            return QStringLiteral("refreshing");
        case RenewalPhase::confirmation:
            return QStringLiteral("confirmation");
        case RenewalPhase::timedOut:
            return QStringLiteral("timedOut");
        case RenewalPhase::failed:
            return QStringLiteral("failed");
    }
    // Reached only for a value outside the five enumerators; QML then reads an empty phase.
    return {};
}

bool RenewalFlow::dialogOpen() const {
    // With no dialog host, every step reads the dialog as closed.
    return _services.dialogs != nullptr && _services.dialogs->isOpen(_dialogId);
}

void RenewalFlow::_setPhase(RenewalPhase phase) {
    if (_phase == phase) return;
    _phase = phase;
    emit changed();
}

void RenewalFlow::confirm() {
    runUiFlow(ScreenScope(this), refresh(), _services.onError);
}

void RenewalFlow::reload() {
    runUiFlow(ScreenScope(this), openPortal(), _services.onError);
}

void RenewalFlow::showSupportLink() {
    runUiFlow(ScreenScope(this), showContactFallbackDialog(_services), _services.onError);
}

QCoro::Task<void> RenewalFlow::openPortal() {
    QPointer<RenewalFlow> self(this);
    if (!dialogOpen()) co_return;
    _setPhase(RenewalPhase::opening);
    // A busy controller would skip the plan page and leave an older error code, or none,
    // which would read as a page that opened: show the failure instead.
    if (_target.busy()) {
        _setPhase(RenewalPhase::failed);
        co_return;
    }
    // The copy lives in the coroutine frame, so the callbacks being awaited are not the ones held
    // by a flow that may be deleted during the await.
    auto target = _target;
    co_await target.openPlans();
    if (!self || !dialogOpen()) co_return;
    // E.g. no error code after openPlans gives confirmation; "request_timeout" gives timedOut.
    _setPhase(renewalPhaseFor(target.errorCode(), RenewalPhase::confirmation));
}

QCoro::Task<void> RenewalFlow::refresh() {
    QPointer<RenewalFlow> self(this);
    _setPhase(RenewalPhase::refreshing);
    auto target = _target;
    co_await target.refreshSnapshot();
    if (!self || !dialogOpen()) co_return;
    const auto code = target.errorCode();
    // On success the dialog closes and the phase stays refreshing. Otherwise a code is known to
    // exist, so the phase becomes timedOut or failed.
    if (!code) {
        _services.dialogs->close(_dialogId);
        co_return;
    }
    _setPhase(renewalPhaseFor(code, RenewalPhase::failed));
}

QCoro::Task<void> showRenewalFlow(UiServices services, RenewalTarget target) {
    DialogHost* dialogs = services.dialogs;
    // Parented to the host so it dies with the host; the QPointer then lets the final deleteLater
    // be skipped.
    QPointer<RenewalFlow> flow = new RenewalFlow(services, std::move(target), dialogs);
    const int id = dialogs->open(QStringLiteral("RenewalDialog"),
                                 {{QStringLiteral("flow"), QVariant::fromValue<QObject*>(flow.data())}});
    flow->setDialogId(id);
    // Like the screens' other first-frame work, opening the plan page waits behind the events
    // already queued, so the dialog can appear before the browser takes the focus.
    QTimer::singleShot(0, flow.data(), &RenewalFlow::reload);
    co_await dialogs->answer(id);
    if (flow) flow->deleteLater();
}

}  // namespace orvanel
