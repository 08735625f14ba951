/*
 * Backs the contact fallback dialog. link() builds the support chat address from the website id
 * and the current language. copy() writes that address to the clipboard and then either closes the
 * dialog with a snack bar, reveals the link when the write failed, or re-enables the button.
 * `_copying` blocks a second copy while a write is pending. showContactFallbackDialog keeps the
 * flow alive until the dialog's answer, then deletes it.
 */
#include "apps/client/ui/foundation/dialogs/contact_fallback_dialog.h"

#include <QPointer>

#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/services/control_plane_registration_service.h"
#include "apps/client/ui/foundation/dialogs/dialog_host.h"
#include "apps/client/ui/foundation/dialogs/snack_bar_host.h"
#include "apps/client/ui/foundation/flows/clipboard.h"

namespace orvanel {

ContactFallbackDialog::ContactFallbackDialog(UiServices services, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
    if (_services.l10n != nullptr) {
        // QML bindings to `link` re-read it in the new language.
        connect(_services.l10n, &L10n::languageChanged, this, &ContactFallbackDialog::changed);
    }
}

QString ContactFallbackDialog::link() const {
    // With no localization service, the link is built for "zh".
    const QString language = _services.l10n != nullptr ? _services.l10n->language() : QStringLiteral("zh");
    return QString::fromStdString(ControlPlaneRegistrationService::supportChatLink(
        _services.supportChatWebsiteId, language.toStdString()));
}

void ContactFallbackDialog::copySupportLink() {
    runUiFlow(ScreenScope(this), copy(), _services.onError);
}

QCoro::Task<void> ContactFallbackDialog::copy() {
    QPointer<ContactFallbackDialog> self(this);
    // A second tap during a pending write ends here without touching the clipboard.
    if (_copying) co_return;
    _copying = true;
    emit changed();
    const QString text = link();
    Clipboard* clipboard = _services.clipboard;
    const bool written = co_await clipboard->setText(text);
    if (!self) co_return;
    DialogHost* dialogs = _services.dialogs;
    const bool mounted = dialogs->isOpen(_dialogId);
    // After a failed write, the link is shown for manual copying, but only if the dialog is still
    // open.
    if (!written) {
        if (mounted) {
            _copying = false;
            _showLink = true;
            emit changed();
        }
        co_return;
    }
    if (!mounted) co_return;
    // The dialog closes with a snack bar only when it is the topmost dialog. If another dialog
    // covers it, it stays open and only the button is re-enabled.
    if (dialogs->isTopmost(_dialogId)) {
        SnackBarHost* snackBar = _services.snackBar;
        // The message is read before close() runs.
        const QString copied =
            _services.l10n != nullptr ? _services.l10n->t(l10n::MessageId::SupportLinkCopied) : QString();
        dialogs->close(_dialogId);
        if (snackBar != nullptr) {
            snackBar->hide();
            snackBar->show(copied);
        }
        co_return;
    }
    _copying = false;
    emit changed();
}

QCoro::Task<void> showContactFallbackDialog(UiServices services) {
    DialogHost* dialogs = services.dialogs;
    QPointer<ContactFallbackDialog> flow = new ContactFallbackDialog(services, dialogs);
    const int id = dialogs->open(QStringLiteral("ContactFallbackDialog"),
                                 {{QStringLiteral("flow"), QVariant::fromValue<QObject*>(flow.data())}});
    flow->setDialogId(id);
    co_await dialogs->answer(id);
    if (flow) flow->deleteLater();
}

}  // namespace orvanel
