/*
 * Backs the profile page. Every reader recomputes its value from the controller's snapshot and the
 * window's language on each read, returning empty or false when there is no controller or
 * snapshot. Actions run as flows in the page's scope, with errors routed to the services' error
 * hook. The coroutines guard `this` with a QPointer because the page may be destroyed while they
 * await. On binding, locale changes are forwarded as changed() so QML rereads the language label.
 */
#include "apps/client/ui/portal/profile_flow.h"

#include <QPointer>
#include <stdexcept>

#include "apps/client/application/app_locale_controller.h"
#include "apps/client/application/session_controller.h"
#include "apps/client/l10n/fixed_texts.h"
#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/labels/portal_labels.h"
#include "apps/client/ui/foundation/dialogs/contact_fallback_dialog.h"
#include "apps/client/ui/foundation/dialogs/dialog_host.h"
#include "apps/client/ui/foundation/dialogs/snack_bar_host.h"
#include "apps/client/ui/foundation/flows/clipboard.h"
#include "apps/client/ui/portal/invite_dialog_model.h"

namespace orvanel {

namespace {

QString windowLanguage(const UiServices& services) {
    // Every text below follows this language, so without a localization service each label is
    // built for the "zh" code.
    return services.l10n != nullptr ? services.l10n->language() : QStringLiteral("zh");
}

AppLocalizations textsOf(const UiServices& services) {
    return AppLocalizations(languageFromCode(windowLanguage(services)));
}

}  // namespace

void ProfileFlow::_onBound() {
    if (_liveHost() == nullptr) return;
    AppLocaleController* locale = &_liveHost()->localeController();
    connect(locale, &AppLocaleController::changed, this, &PageFlow::changed);
    QPointer<AppLocaleController> guarded(locale);
    // The stored language is read through a guarded pointer, so once the locale controller is gone
    // the label treats the choice as unset instead of touching a dead object.
    _storedLanguage = [guarded]() -> std::optional<std::string> {
        return guarded ? guarded->languageCode() : std::nullopt;
    };
}

const UserAccount* ProfileFlow::_account() const {
    // Null when there is no controller or no snapshot yet; each account reader below turns that
    // into an empty string or false.
    if (!_controller || !_controller->snapshot()) return nullptr;
    return &_controller->snapshot()->account;
}

QString ProfileFlow::email() const {
    const UserAccount* account = _account();
    return account ? QString::fromStdString(account->email) : QString();
}

bool ProfileFlow::hasPlan() const {
    const UserAccount* account = _account();
    return account && account->hasPlan();
}

QString ProfileFlow::planName() const {
    const UserAccount* account = _account();
    // Each banner field rebuilds the whole banner from the account and the controller's current
    // time, so date-dependent texts are current on every read.
    return account ? profileBanner(textsOf(_services), *account, _controller->now()).planName : QString();
}

QString ProfileFlow::planTrafficChip() const {
    const UserAccount* account = _account();
    return account ? profileBanner(textsOf(_services), *account, _controller->now()).planTrafficChip
                   : QString();
}

QString ProfileFlow::renewText() const {
    const UserAccount* account = _account();
    return account ? profileBanner(textsOf(_services), *account, _controller->now()).renewText : QString();
}

bool ProfileFlow::renewWarning() const {
    const UserAccount* account = _account();
    return account && profileBanner(textsOf(_services), *account, _controller->now()).renewWarning;
}

bool ProfileFlow::tunOn() const {
    return _controller && _controller->captureMode() == CaptureMode::tun;
}

bool ProfileFlow::busy() const {
    return _controller && _controller->busy();
}

bool ProfileFlow::loggingOut() const {
    return _controller && _controller->loggingOut();
}

QString ProfileFlow::languageLabel() const {
    std::optional<QString> stored;
    if (_storedLanguage) {
        // A reader that returns no code leaves `stored` empty, and the label then rests on the
        // window's language alone.
        if (const auto code = _storedLanguage()) stored = QString::fromStdString(*code);
    }
    return languageSettingLabel(textsOf(_services), stored, windowLanguage(_services));
}

QString ProfileFlow::ticketTitle() const {
    return ticketLabel(windowLanguage(_services));
}

QString ProfileFlow::ticketSubtitle() const {
    return ticketTooltip(windowLanguage(_services));
}

QString ProfileFlow::versionLabel() const {
    return _controller ? QStringLiteral("Orvanel v") + _controller->clientVersionText() : QString();
}

void ProfileFlow::requestCaptureMode(bool tun) {
    if (!_controller) return;
    runUiFlow(scope(), confirmAndSelectCaptureMode(tun ? CaptureMode::tun : CaptureMode::systemProxy),
              _services.onError);
}

QCoro::Task<void> ProfileFlow::confirmAndSelectCaptureMode(CaptureMode mode) {
    QPointer<ProfileFlow> self(this);
    auto controller = _controller;
    // Selecting the mode that is already active does nothing: no dialog, no controller call.
    if (mode == controller->captureMode()) co_return;
    if (mode == CaptureMode::tun) {
        DialogHost* dialogs = _services.dialogs;
        const QString type = QStringLiteral("EnableTunDialog");
        const QVariantMap properties;
        const auto answer = co_await dialogs->show(type, properties);
        // Anything but an explicit true answer, or the page going away while the dialog was open,
        // leaves the mode unchanged.
        if (answer != std::optional<bool>(true) || !self) co_return;
    }
    // Switching back to the system proxy skips the dialog and comes straight here.
    co_await controller->selectCaptureMode(mode);
}

void ProfileFlow::showTunHelp() {
    DialogHost* dialogs = _services.dialogs;
    runUiFlow(
        scope(),
        [](DialogHost* host) -> QCoro::Task<void> {
            const QString type = QStringLiteral("TunHelpDialog");
            const QVariantMap properties;
            co_await host->show(type, properties);
        }(dialogs),
        _services.onError);
}

void ProfileFlow::openWebsite() {
    _runWithRetry([](SessionController& controller) { return controller.openWebsite(); }, true);
}

void ProfileFlow::openSupport() {
    // Unlike openWebsite, support is refused while the controller is busy.
    if (!_controller || _controller->busy()) return;
    _runWithRetry([](SessionController& controller) { return controller.openSupport(); }, true);
}

void ProfileFlow::copyDiagnostics() {
    if (!_controller) return;
    runUiFlow(scope(), copyDiagnosticReport(), _services.onError);
}

QCoro::Task<void> ProfileFlow::copyDiagnosticReport() {
    QPointer<ProfileFlow> self(this);
    auto controller = _controller;
    const UiServices services = _services;
    // The clipboard belongs to the app root, which may go while the report is built.
    const QPointer<QObject> app = _app;
    // Without an app root at the start, the report is still copied; only an app root that
    // disappears during the await stops it.
    const bool ownedByApp = !app.isNull();
    const std::string report = co_await controller->diagnosticReport();
    if (ownedByApp && !app) co_return;
    // Nothing is caught here: a failure goes to the error hook and no notice is shown.
    const QString text = QString::fromStdString(report);
    const bool written = co_await services.clipboard->setText(text);
    if (!written) throw std::runtime_error("The clipboard refused the diagnostic report.");
    // The notice needs the page alive and both the snack bar and localization services; the text
    // is already on the clipboard either way.
    if (!self || services.snackBar == nullptr || services.l10n == nullptr) co_return;
    services.snackBar->show(services.l10n->t(MessageId::DiagnosticsCopied));
}

void ProfileFlow::showContactFallback() {
    runUiFlow(scope(), showContactFallbackDialog(_services), _services.onError);
}

void ProfileFlow::showBenefitsDialog() {
    if (!_controller) return;
    runUiFlow(scope(), orvanel::showBenefitsDialog(_controller, _services), _services.onError);
}

void ProfileFlow::logout() {
    if (!_controller) return;
    runUiFlow(scope(), _controller->logout(), _services.onError);
}

}  // namespace orvanel
