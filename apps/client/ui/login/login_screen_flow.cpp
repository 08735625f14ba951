/*
 * Drives the login screen on top of a shared SessionController. Every controller change and every
 * language change is forwarded as `changed`, so all of the screen's properties re-read together.
 * Sign-in, support and download actions run as coroutines under the screen's scope. After each
 * await they check that both this object and the screen item still exist before touching any
 * state. `_submitting` covers the window between pressing sign-in and the end of the controller's
 * login.
 */
#include "apps/client/ui/login/login_screen_flow.h"

#include "apps/client/application/session_controller.h"
#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/ui/foundation/dialogs/contact_fallback_dialog.h"
#include "apps/client/ui/foundation/dialogs/dialog_host.h"
#include "apps/client/ui/foundation/dialogs/snack_bar_host.h"
#include "apps/client/ui/login/login_errors.h"

namespace orvanel {

LoginScreenFlow::LoginScreenFlow(std::shared_ptr<SessionController> controller, UiServices services,
                                 QObject* screen)
    : QObject(screen), _controller(std::move(controller)), _services(std::move(services)), _screen(screen) {
    connect(_controller.get(), &SessionController::changed, this, &LoginScreenFlow::changed);
    // Without an L10n instance, the text properties below stay empty.
    if (_services.l10n != nullptr)
        connect(_services.l10n, &L10n::languageChanged, this, &LoginScreenFlow::changed);
}

bool LoginScreenFlow::busy() const {
    return _controller->busy() || _submitting;
}

QString LoginScreenFlow::errorCode() const {
    return _controller->errorCodeText();
}

QString LoginScreenFlow::errorText() const {
    // The controller's optional code is checked first, so no code means no text rather than the
    // generic fallback message.
    if (!_controller->errorCode() || _services.l10n == nullptr) return {};
    return _services.l10n->t(loginErrorMessage(errorCode()));
}

bool LoginScreenFlow::retryable() const {
    return _controller->errorCode() && isRetryableLoginError(errorCode());
}

bool LoginScreenFlow::hasUpdateHint() const {
    return _controller->loginUpdateHint().has_value();
}

QString LoginScreenFlow::updateHintText() const {
    const auto hint = _controller->loginUpdateHint();
    if (!hint || _services.l10n == nullptr) return {};
    // When an update is available, the hint reads as two lines: the update notice, then the
    // version line. Otherwise it reads as an unavailable-entry notice.
    if (_controller->loginUpdateAvailable()) {
        return _services.l10n->t(l10n::MessageId::UpdateAvailable) + QLatin1Char('\n') +
               _services.l10n->loginVersionHint(QString::fromStdString(hint->version));
    }
    return _services.l10n->t(l10n::MessageId::LoginEntryUnavailable);
}

void LoginScreenFlow::submit(const QString& email, const QString& password) {
    QPointer<LoginScreenFlow> self(this);
    // This final callback runs however the task ends, including by exception. It resets
    // `_submitting` only if the flow still exists and the flag is still set, so that the busy
    // state cannot stick.
    runUiFlow(ScreenScope(_screen), submitTask(email, password), _services.onError, [self] {
        if (self && self->_submitting) {
            self->_submitting = false;
            emit self->changed();
        }
    });
}

QCoro::Task<void> LoginScreenFlow::submitTask(QString email, QString password) {
    QPointer<LoginScreenFlow> self(this);
    // A second press while a sign-in or other controller work runs does nothing.
    if (_submitting || _controller->busy()) co_return;
    _submitting = true;
    emit changed();
    // The local copy of the shared pointer keeps the controller alive through the await, even if
    // this flow is destroyed meanwhile.
    auto controller = _controller;
    const std::string emailText = email.toStdString();
    const std::string passwordText = password.toStdString();
    // An exception passes on to runUiFlow, which clears submitting first.
    co_await controller->login(emailText, passwordText);
    if (!self || self->_screen.isNull()) co_return;
    _submitting = false;
    emit changed();
    // When a snapshot exists after login, the flow ends here and no field is focused.
    if (_controller->snapshot()) co_return;
    const QString code = errorCode();
    // Invalid credentials send the focus to email, and an authentication failure sends it to
    // password. Any other code leaves the focus where it is.
    if (code == QLatin1String("invalid_credentials")) {
        emit focusRequested(QStringLiteral("email"));
    } else if (code == QLatin1String("authentication_failed")) {
        emit focusRequested(QStringLiteral("password"));
    }
}

bool LoginScreenFlow::mayMoveFocus() const {
    // A focus move is refused while the screen is gone, a new sign-in runs, or any dialog is open.
    return !_screen.isNull() && !_submitting && !_services.dialogs->anyOpen();
}

void LoginScreenFlow::openSupport() {
    runUiFlow(ScreenScope(_screen), openSupportTask(), _services.onError);
}

QCoro::Task<void> LoginScreenFlow::openSupportTask() {
    QPointer<LoginScreenFlow> self(this);
    if (_submitting || _controller->busy()) co_return;
    auto controller = _controller;
    co_await controller->openSupport();
    if (!self || self->_screen.isNull()) co_return;
    // The contact dialog follows only when opening support left an error. That error is cleared
    // first, so the login screen does not also show it.
    if (!controller->errorCode()) co_return;
    controller->clearError();
    co_await showContactFallbackDialog(_services);
}

void LoginScreenFlow::openRegistration() {
    // Registration is refused while `busy` is true.
    if (busy()) return;
    runUiFlow(ScreenScope(_screen), _controller->openRegistration(), _services.onError);
}

void LoginScreenFlow::openLoginDownloadPage() {
    runUiFlow(ScreenScope(_screen), openLoginDownloadPageTask(), _services.onError);
}

QCoro::Task<void> LoginScreenFlow::openLoginDownloadPageTask() {
    QPointer<LoginScreenFlow> self(this);
    auto controller = _controller;
    const bool opened = co_await controller->openDownloadPage();
    // A successful opening shows nothing. A refused one shows the service-unavailable notice, but
    // only while the screen exists.
    if (opened || !self || self->_screen.isNull()) co_return;
    if (_services.snackBar != nullptr && _services.l10n != nullptr) {
        _services.snackBar->show(_services.l10n->t(l10n::MessageId::LoginErrorServiceUnavailable));
    }
}

void LoginScreenFlow::showContactFallback() {
    runUiFlow(ScreenScope(_screen), showContactFallbackDialog(_services), _services.onError);
}

void LoginScreenFlow::applyRememberedLogin() {
    // The remembered login fills the fields once per flow. Repeated calls from controller
    // notifications return early, and nothing is marked as applied until remembered data exists.
    if (_screen.isNull() || _rememberedApplied) return;
    const auto& remembered = _controller->rememberedLogin();
    if (!remembered) return;
    _rememberedApplied = true;
    emit fillRemembered(QString::fromStdString(remembered->email),
                        QString::fromStdString(remembered->password));
}

}  // namespace orvanel
