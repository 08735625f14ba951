/*
 * Builds and tears down the app root. The constructor prepares the QML engine, creates the dialog,
 * snack-bar and clipboard services, wires the locale and theme controllers to _refreshPreferences,
 * starts their loads and the session controller's initialisation without awaiting them, fills the
 * shared UiServices and mounts the home component. The screen factories give each QML screen a
 * flow built from the same controller and services, while the dialog operations run through
 * runUiFlow under the scope of the item passed in. _refreshPreferences pushes the effective
 * language into the engine's L10n and the theme mode into its Theme.
 */
#include "apps/client/ui/shell/orvanel_app.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <stdexcept>

#include "apps/client/application/app_locale_controller.h"
#include "apps/client/application/app_theme_controller.h"
#include "apps/client/application/session_controller.h"
#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/platform/public_state_storage.h"
#include "apps/client/tray/desktop_tray_sync.h"
#include "apps/client/ui/connect/connect_page_flow.h"
#include "apps/client/ui/foundation/dialogs/contact_fallback_dialog.h"
#include "apps/client/ui/foundation/dialogs/qml_dialog_host.h"
#include "apps/client/ui/foundation/dialogs/snack_bar_host.h"
#include "apps/client/ui/foundation/theme/theme.h"
#include "apps/client/ui/login/login_screen_flow.h"
#include "apps/client/ui/portal/portal_types.h"
#include "apps/client/ui/shell/main_screen_flow.h"
#include "apps/client/ui/ui_module.h"
#include "core/app_core/async/spawn.h"

namespace orvanel {

namespace {

// Each call makes a new storage, so the locale and theme controllers each get their own instance.
std::shared_ptr<const PublicStateStorage> preferenceStorage() {
    return std::make_shared<WindowsPublicStateStorage>(WindowsPublicStateStorage::create());
}

}  // namespace

OrvanelApp::OrvanelApp(QQmlEngine& engine, QQuickItem* windowContent, OrvanelAppOptions options)
    : _engine(engine), _windowContent(windowContent), _options(std::move(options)) {
    prepareUiEngine(_engine);
    registerPortalPageTypes();
    // A clipboard supplied in the options, such as a test fake, wins over the system clipboard.
    _clipboard = _options.clipboard ? _options.clipboard : std::make_shared<SystemClipboard>();
    _dialogs = std::make_unique<QmlDialogHost>(&_engine, windowContent);
    _snackBar = std::make_unique<SnackBarHost>(_options.timings);

    // 1. The application state: only a move to active counts.
    _lifecycle = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                         &OrvanelApp::_onApplicationStateChanged);
    // 2. The preference controllers, each with its own storage.
    _localeController = std::make_unique<AppLocaleController>(preferenceStorage(), "zh");
    connect(_localeController.get(), &AppLocaleController::changed, this, &OrvanelApp::_refreshPreferences);
    _themeController = std::make_unique<AppThemeController>(preferenceStorage());
    connect(_themeController.get(), &AppThemeController::changed, this, &OrvanelApp::_refreshPreferences);
    // 3. Both preferences load by themselves; each notifies when it changes the controller.
    spawn(_localeController->load());
    spawn(_themeController->load());
    // 4. The object graph, once; the controller asks for the language whenever it needs it.
    QPointer<OrvanelApp> self(this);
    // The language callback holds a QPointer, so a call made after this root is destroyed falls
    // back to "zh" instead of reading a freed locale controller.
    _controller = AppDependencies::buildWindows(
        [self]() -> std::string {
            return self ? self->effectiveLanguage().toStdString() : std::string("zh");
        },
        _options.composition);
    // spawn returns at once, so the home screen mounts while the controller may still be
    // initialising.
    spawn(_controller->initialize());

    // The services hold raw pointers to hosts and a clipboard owned by this object, so they are
    // valid only while it lives.
    _services.dialogs = _dialogs.get();
    _services.snackBar = _snackBar.get();
    _services.clipboard = _clipboard.get();
    _services.l10n = l10nOf(_engine);
    _services.supportChatWebsiteId = OrvanelRuntimeConfig::brand().supportChatWebsiteId();
    // The runtime config's support chat id is the default; a brand given in the composition
    // options replaces it.
    if (_options.composition.brand) {
        _services.supportChatWebsiteId = _options.composition.brand().supportChatWebsiteId();
    }
    // reportUncaughtError is the fallback, so _services.onError is never empty when flows call it.
    _services.onError = _options.onUiError ? _options.onUiError : UiErrorHook(reportUncaughtError);
    // Applied once here because the preference loads may finish later; this sets the language and
    // palette before the root component is created.
    _refreshPreferences();
    _mountHome();
}

OrvanelApp::~OrvanelApp() {
    // The root goes first, so the QML screens and the flows they own are gone before the services
    // and controllers they point at.
    delete _root.data();
    _dialogs.reset();
    _tray.reset();
    disconnect(_lifecycle);
    // Disposed explicitly because the controller is shared: other holders of the shared_ptr can
    // outlive this root.
    _controller->dispose();
    // The listener is dropped before the reset, so the controller's teardown cannot call
    // _refreshPreferences on a half-destroyed root.
    disconnect(_localeController.get(), nullptr, this, nullptr);
    _localeController.reset();
    disconnect(_themeController.get(), nullptr, this, nullptr);
    _themeController->dispose();
    _themeController.reset();
}

// With no saved choice the optional stays empty and currentLanguageCode resolves the preferred
// locales; a saved code is passed on as the chosen one.
QString OrvanelApp::effectiveLanguage() const {
    const auto& chosen = _localeController->languageCode();
    std::optional<QString> code;
    if (chosen) code = QString::fromStdString(*chosen);
    return currentLanguageCode(code, _options.preferredLanguages);
}

QString OrvanelApp::title() const {
    // An engine without an L10n gives an empty title.
    return _services.l10n ? _services.l10n->t(l10n::MessageId::ProductName) : QString();
}

QObject* OrvanelApp::controllerObject() const {
    return _controller.get();
}
QObject* OrvanelApp::localeControllerObject() const {
    return _localeController.get();
}
QObject* OrvanelApp::snackBarObject() const {
    return _snackBar.get();
}

void OrvanelApp::_refreshPreferences() {
    if (L10n* l10n = l10nOf(_engine)) {
        const QString before = l10n->language();
        l10n->setLanguage(effectiveLanguage());
        // A change that resolves to the same language, such as a theme toggle, emits no
        // titleChanged.
        if (before != l10n->language()) emit titleChanged();
    }
    if (Theme* theme = themeOf(_engine)) theme->setDark(_themeController->themeMode() == ThemeMode::dark);
}

void OrvanelApp::_onApplicationStateChanged(Qt::ApplicationState state) {
    // Inactive, hidden and suspended states are ignored; each return to active tells the
    // controller to resume.
    if (state == Qt::ApplicationActive) _controller->onAppResumed();
}

void OrvanelApp::toggleTheme() {
    spawn(_themeController->toggle());
}

void OrvanelApp::showContactFallbackDialog() {
    // Scoped to this root, not to a screen item.
    runUiFlow(ScreenScope(this), orvanel::showContactFallbackDialog(_services), _services.onError);
}

QObject* OrvanelApp::createLoginFlow(QQuickItem* screen) {
    auto* flow = new LoginScreenFlow(_controller, _services, screen);
    return flow;
}

QObject* OrvanelApp::createConnectPageFlow(QQuickItem* page) {
    return new ConnectPageFlow(_controller, _services, page);
}

void OrvanelApp::showRenewalFlow(QQuickItem* screen) {
    runUiFlow(ScreenScope(screen), orvanel::showRenewalFlow(_controller, _services), _services.onError);
}

void OrvanelApp::showPartnerDialog(QQuickItem* screen) {
    runUiFlow(ScreenScope(screen), orvanel::showPartnerDialog(ScreenScope(screen), _controller, _services),
              _services.onError);
}

QObject* OrvanelApp::createMainFlow(QQuickItem* screen) {
    return new MainScreenFlow(_controller, *_localeController, _services, screen);
}

void OrvanelApp::_mountHome() {
    // The tray bridge wraps the home screen: it starts with the root, gets the texts now and
    // on each language change, and stops when the root ends.
    if (L10n* l10n = l10nOf(_engine); l10n != nullptr && _options.composition.messenger != nullptr) {
        _tray = std::make_unique<DesktopTraySync>(_controller, *_options.composition.messenger, *l10n);
    }
    QQmlComponent component(&_engine, uiModuleUrl(QStringLiteral("OrvanelApp")));
    QVariantMap initial{{QStringLiteral("app"), QVariant::fromValue<QObject*>(this)},
                        {QStringLiteral("parent"), QVariant::fromValue<QObject*>(_windowContent.data())}};
    // A component that is not ready is never instantiated; root stays null and the component's
    // errors are reported below.
    QObject* root =
        component.isReady() ? component.createWithInitialProperties(initial, _engine.rootContext()) : nullptr;
    if (root == nullptr) {
        // Each error the engine gives for the root is one error of the screens; the window
        // stays, empty.
        for (const QQmlError& error : component.errors())
            _services.onError(std::make_exception_ptr(std::runtime_error(error.toString().toStdString())));
        return;
    }
    // qobject_cast gives null if the root object is not a QQuickItem; as a QPointer, _root also
    // clears if the root is deleted elsewhere.
    _root = qobject_cast<QQuickItem*>(root);
}

}  // namespace orvanel
