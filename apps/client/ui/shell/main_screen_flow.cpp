/*
 * Connects the main screen to the session controller. It owns the ControllerReactions object and
 * feeds it every controller changed() notification. It starts an invite load when page 1 is
 * selected, and it runs refresh, support and the language picker as flows scoped to the screen. It
 * is a child of the screen object, so it is destroyed with the screen.
 */
#include "apps/client/ui/shell/main_screen_flow.h"

#include "apps/client/application/app_locale_controller.h"
#include "apps/client/application/session_controller.h"
#include "apps/client/ui/foundation/dialogs/dialog_host.h"
#include "apps/client/ui/foundation/flows/controller_retry_target.h"
#include "apps/client/ui/foundation/flows/retry_runner.h"
#include "apps/client/ui/shell/controller_reactions.h"
#include "core/app_core/async/spawn.h"

namespace orvanel {

namespace {

ReactionTarget reactionTargetOf(const std::shared_ptr<SessionController>& controller) {
    // The screen dies before the app root's controller; the flows keep it alive while they run.
    return ReactionTarget{
        [controller] { return controller->errorCode(); },
        [controller] { return controller->pendingUpdate().has_value(); },
        [controller] { return controller->takePendingUpdate(); },
        [controller] { return controller->retryConnection(); },
        [controller] { return controller->repairConnection(); },
        [controller](const ClientUpdateInfo& info) { return controller->openUpdateUrl(info); },
    };
}

}  // namespace

MainScreenFlow::MainScreenFlow(std::shared_ptr<SessionController> controller,
                               AppLocaleController& localeController, UiServices services, QObject* screen)
    : QObject(screen),
      _controller(std::move(controller)),
      _localeController(localeController),
      _services(std::move(services)),
      _screen(screen) {
    // The reactions are children of this flow but scoped to the screen, so their deferred work is
    // skipped once the screen is no longer shown.
    _reactions =
        new ControllerReactions(ScreenScope(screen), _services, reactionTargetOf(_controller), {}, this);
    // The reactions object is the receiver, so the connection ends when it is destroyed.
    connect(_controller.get(), &SessionController::changed, _reactions,
            &ControllerReactions::_handleControllerEvents);
}

MainScreenFlow::~MainScreenFlow() = default;

QObject* MainScreenFlow::reactionsObject() const {
    return _reactions;
}

void MainScreenFlow::pageSelected(int index) {
    // The load is started and not awaited, so selecting the page never waits on it.
    if (index == 1) spawn(_controller->loadInvite());
}

void MainScreenFlow::refresh() {
    // The controller is copied so that the lambda keeps it alive regardless of this flow's
    // lifetime.
    const auto controller = _controller;
    runUiFlow(ScreenScope(_screen),
              runWithRetryDialog(
                  ScreenScope(_screen), _services, retryTargetOf(controller),
                  [controller] { return controller->refreshSnapshot(); }, false),
              _services.onError);
}

void MainScreenFlow::openSupport() {
    const auto controller = _controller;
    runUiFlow(ScreenScope(_screen),
              runWithRetryDialog(
                  ScreenScope(_screen), _services, retryTargetOf(controller),
                  [controller] { return controller->openSupport(); }, true),
              _services.onError);
}

void MainScreenFlow::showLanguagePicker() {
    runUiFlow(ScreenScope(_screen), showLanguagePickerTask(), _services.onError);
}

QCoro::Task<void> MainScreenFlow::showLanguagePickerTask() {
    QPointer<MainScreenFlow> self(this);
    const auto& chosenCode = _localeController.languageCode();
    // No stored code means the system default, which the picker receives as kSystem.
    const QString current =
        chosenCode ? QString::fromStdString(*chosenCode) : QString::fromLatin1(AppLocaleController::kSystem);
    DialogHost* dialogs = _services.dialogs;
    QPointer<LanguagePicker> picker = new LanguagePicker(current, dialogs);
    const QString type = QStringLiteral("LanguagePickerDialog");
    const QVariantMap properties{{QStringLiteral("picker"), QVariant::fromValue<QObject*>(picker.data())}};
    const auto answer = co_await dialogs->show(type, properties);
    // The choice is read before the picker is released; if the host has already deleted it, the
    // choice is empty and nothing changes.
    const QString chosen = picker ? picker->chosen() : QString();
    if (picker) picker->deleteLater();
    if (!self || answer != std::optional<bool>(true) || chosen.isEmpty() || chosen == current) co_return;
    std::optional<std::string> code;
    // Picking the system entry stores no code (nullopt); any other choice is stored as its own
    // code.
    if (chosen != QLatin1String(AppLocaleController::kSystem)) code = chosen.toStdString();
    AppLocaleController& locale = _localeController;
    co_await locale.setLocale(code);
}

}  // namespace orvanel
