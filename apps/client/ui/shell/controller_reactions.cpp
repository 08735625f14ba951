/*
 * Carries out the main screen's reactions to controller changes and holds the update dialog's
 * model. Each notification is checked against three reactions: the core-failure episode, the
 * routing notice and the update dialog. Work is deferred through the after-frame hook and checked
 * against the screen scope again when it runs. The dialog coroutines set their open flag before
 * awaiting and clear it afterwards, and every flag change emits flagsChanged.
 */
#include "apps/client/ui/shell/controller_reactions.h"

#include <QPointer>
#include <QTimer>
#include <array>

#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/ui/foundation/dialogs/dialog_host.h"
#include "apps/client/ui/foundation/dialogs/snack_bar_host.h"
#include "core/app_core/failures.h"

namespace orvanel {

namespace {

// The codes that open a core-failure episode; each maps to the dialog variant of the same name.
constexpr std::array<const char*, 4> kCoreFailureCodes{"core_start_failed", "system_proxy_failed",
                                                       "proxy_port_in_use", "disconnect_failed"};

// The dialog's variant, chosen in this order; anything else is a core start failure.
QString coreFailureVariant(const std::optional<std::string>& code) {
    // An empty optional never equals a string, so a cleared code falls through to
    // core_start_failed.
    for (const char* known : {"system_proxy_failed", "proxy_port_in_use", "disconnect_failed"}) {
        if (code == known) return QString::fromLatin1(known);
    }
    return QStringLiteral("core_start_failed");
}

}  // namespace

ControllerReactions::ControllerReactions(ScreenScope scope, UiServices services, ReactionTarget target,
                                         AfterFrame afterFrame, QObject* parent)
    : QObject(parent),
      _scope(std::move(scope)),
      _services(std::move(services)),
      _target(std::move(target)),
      _afterFrame(std::move(afterFrame)) {
    if (!_afterFrame) {
        // A zero-delay single shot with a context runs the work on a later event-loop turn and
        // drops it if the reactions object is destroyed first.
        _afterFrame = [](QObject* context, std::function<void()> work) {
            QTimer::singleShot(0, context, std::move(work));
        };
    }
}

bool ControllerReactions::isCoreFailureCode(const std::string& code) {
    for (const char* known : kCoreFailureCodes) {
        if (code == known) return true;
    }
    return false;
}

void ControllerReactions::_later(std::function<void()> work) {
    _afterFrame(this, std::move(work));
}

void ControllerReactions::_start(QCoro::Task<void> task) {
    runUiFlow(_scope, std::move(task), _services.onError);
}

void ControllerReactions::_handleControllerEvents() {
    const auto code = _target.errorCode();
    // 1. A core failure gets one dialog per episode; any other code ends the episode.
    if (code && isCoreFailureCode(*code)) {
        // Pending stays set after the dialog closes, so a code that persists gets no second
        // dialog; the open flag also blocks one while a dialog is showing.
        if (!_coreFailurePending && !_coreFailureDialogOpen) {
            _coreFailurePending = true;
            emit flagsChanged();
            _later([this] {
                // The episode may have ended before this turn (a repair cleared the code): a
                // dialog now would report a failure that is gone.
                if (_scope.shown() && _coreFailurePending) _start(showCoreFailureDialog());
            });
        }
    } else if (_coreFailurePending) {
        // A notification without a core failure code ends the episode, so the next core failure
        // gets a dialog again.
        _coreFailurePending = false;
        emit flagsChanged();
    }
    // 2. The routing notice, once per failure.
    if (code == "routing_switch_failed") {
        if (!_routingSnackbarShown) {
            _routingSnackbarShown = true;
            emit flagsChanged();
            _later([this] {
                if (!_scope.shown() || _services.snackBar == nullptr) return;
                const QString text = _services.l10n != nullptr
                                         ? _services.l10n->t(l10n::MessageId::ModeSwitchFailed)
                                         : QString();
                _services.snackBar->hide();
                _services.snackBar->show(text);
            });
        }
    } else if (_routingSnackbarShown) {
        _routingSnackbarShown = false;
        emit flagsChanged();
    }
    // 3. A newer client.
    if (!_updateDialogOpen && _target.hasPendingUpdate()) {
        _later([this] {
            if (_scope.shown()) _start(showClientUpdateDialog());
        });
    }
}

QCoro::Task<void> ControllerReactions::showCoreFailureDialog() {
    QPointer<ControllerReactions> self(this);
    if (_coreFailureDialogOpen) co_return;
    _coreFailureDialogOpen = true;
    emit flagsChanged();
    // The variant is read when the dialog opens: proxy_port_in_use gives proxy_port_in_use, while
    // an empty or unknown code gives core_start_failed.
    const QString variant = coreFailureVariant(_target.errorCode());
    DialogHost* dialogs = _services.dialogs;
    const QString type = QStringLiteral("CoreFailureDialog");
    const QVariantMap properties{{QStringLiteral("code"), variant}};
    const auto answer = co_await dialogs->show(type, properties);
    if (!self) co_return;
    _coreFailureDialogOpen = false;
    emit flagsChanged();
    if (answer != std::optional<bool>(true) || !_scope.shown()) co_return;
    // A failed disconnect has already dropped the wish to stay connected: repair, never
    // reconnect.
    auto remedy = variant == QLatin1String("disconnect_failed") ? _target.repairConnection()
                                                                : _target.retryConnection();
    co_await std::move(remedy);
}

QCoro::Task<void> ControllerReactions::showClientUpdateDialog() {
    QPointer<ControllerReactions> self(this);
    if (_updateDialogOpen) co_return;
    _updateDialogOpen = true;
    emit flagsChanged();
    const auto update = _target.takePendingUpdate();
    if (!_scope.shown() || !update) {
        _updateDialogOpen = false;
        emit flagsChanged();
        co_return;
    }
    DialogHost* dialogs = _services.dialogs;
    // The model is parented to the dialog host and deleted later once the dialog answers; the
    // QPointer notices if the host deletes it first.
    QPointer<ClientUpdateDialog> flow =
        new ClientUpdateDialog(*update, _services, _target.openUpdateUrl, dialogs);
    const int id = dialogs->open(QStringLiteral("ClientUpdateDialog"),
                                 {{QStringLiteral("flow"), QVariant::fromValue<QObject*>(flow.data())}});
    // The model needs its dialog's id to check later whether that dialog is still open and
    // topmost.
    flow->setDialogId(id);
    co_await dialogs->answer(id);
    if (flow) flow->deleteLater();
    if (!self) co_return;
    // The taken update is not put back: the dialog returns with the controller's next report.
    _updateDialogOpen = false;
    emit flagsChanged();
}

ClientUpdateDialog::ClientUpdateDialog(ClientUpdateInfo info, UiServices services,
                                       std::function<QCoro::Task<void>(const ClientUpdateInfo&)> open,
                                       QObject* parent)
    : QObject(parent), _info(std::move(info)), _services(std::move(services)), _open(std::move(open)) {}

void ClientUpdateDialog::updateNow() {
    QPointer<ClientUpdateDialog> self(this);
    // The completion callback resets opening through a guarded pointer, so it does nothing once
    // the model is gone.
    runUiFlow(ScreenScope(this), updateNowTask(), _services.onError, [self] {
        if (!self) return;
        self->_opening = false;
        emit self->changed();
    });
}

QCoro::Task<void> ClientUpdateDialog::updateNowTask() {
    QPointer<ClientUpdateDialog> self(this);
    // A second press while an opening is running is ignored.
    if (_opening) co_return;
    _opening = true;
    _openFailed = false;
    emit changed();
    DialogHost* dialogs = _services.dialogs;
    const int id = _dialogId;
    const ClientUpdateInfo info = _info;
    const auto open = _open;
    bool failed = false;
    // Only AppFailure becomes the failed state; any other exception propagates out of this task.
    try {
        auto opening = open(info);
        co_await std::move(opening);
    } catch (const AppFailure&) {
        failed = true;
    }
    if (!self || !dialogs->isOpen(id)) co_return;
    if (failed) {
        _openFailed = true;
        _opening = false;
        emit changed();
        co_return;
    }
    // After a successful opening the dialog closes only if nothing sits on top of it; otherwise it
    // stays open and just leaves the opening state.
    if (dialogs->isTopmost(id)) {
        dialogs->close(id);
        co_return;
    }
    _opening = false;
    emit changed();
}

}  // namespace orvanel
