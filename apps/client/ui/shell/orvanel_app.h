#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <memory>

#include "apps/client/config/app_dependencies.h"
#include "apps/client/l10n/language.h"
#include "apps/client/ui/foundation/flows/clipboard.h"
#include "apps/client/ui/foundation/flows/page_host.h"
#include "apps/client/ui/foundation/flows/ui_services.h"
#include "apps/client/ui/foundation/theme/ui_timings.h"

class QQmlEngine;

namespace orvanel {

class AppLocaleController;
class AppThemeController;
class DesktopTraySync;
class DialogHost;
class SessionController;
class SnackBarHost;

// The composition root's options plus what only the screens need. A seam a test needs goes
// into CompositionOptions, never into a second wiring.
struct OrvanelAppOptions {
    CompositionOptions composition;
    // The system's preferred locales, for following the system's language.
    PreferredLocalesSource preferredLanguages = systemPreferredLocales;
    // Null: the system clipboard.
    std::shared_ptr<Clipboard> clipboard;
    UiTimings timings;
    // Where an error a screen flow passes on goes ("runtime.ui_error"); null: the
    // uncaught-error hook.
    UiErrorHook onUiError;
};

// The app root: owns the session, locale and theme controllers, keeps the texts and the
// palette in step with the preferences, and mounts the home screen in the window.
//
// Start, in order: observe the application state; create the locale controller (initial
// "zh") and the theme controller (light), each calling `_refreshPreferences`; start loading
// both preferences, not awaited; build the object graph through the composition root and
// start the controller's initialisation, not awaited. End, in order: stop observing; dispose
// the session controller; drop the locale controller's listener and dispose it; the same for
// the theme controller.
class OrvanelApp : public QObject, public PageHost {
    Q_OBJECT
    Q_PROPERTY(QObject* controller READ controllerObject CONSTANT)
    Q_PROPERTY(QObject* localeController READ localeControllerObject CONSTANT)
    Q_PROPERTY(QObject* snackBar READ snackBarObject CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)

public:
    // `windowContent` is the item the root fills; dialogs live in its window's overlay.
    OrvanelApp(QQmlEngine& engine, QQuickItem* windowContent, OrvanelAppOptions options);
    ~OrvanelApp() override;

    // The interface language: the chosen one, else the system's preferred locales resolved.
    QString effectiveLanguage() const;
    QString title() const;

    SessionController& controller() const { return *_controller; }
    // For flows that must keep the controller alive across their awaits.
    const std::shared_ptr<SessionController>& sharedController() const override { return _controller; }
    AppLocaleController& localeController() const override { return *_localeController; }
    AppThemeController& themeController() const { return *_themeController; }
    DialogHost& dialogs() const { return *_dialogs; }
    const UiServices& services() const override { return _services; }
    QQuickItem* rootItem() const { return _root; }
    const OrvanelAppOptions& options() const { return _options; }
    const CompositionOptions& compositionOptions() const override { return _options.composition; }

    Q_INVOKABLE void toggleTheme();
    Q_INVOKABLE void showContactFallbackDialog();
    // The login screen's flow, owned by (and dying with) the screen item.
    Q_INVOKABLE QObject* createLoginFlow(QQuickItem* screen);
    // The connect page's flow, owned by (and dying with) the page item.
    Q_INVOKABLE QObject* createConnectPageFlow(QQuickItem* page);
    // The main screen's renewal and partner dialogs, shown while `screen` is.
    Q_INVOKABLE void showRenewalFlow(QQuickItem* screen);
    Q_INVOKABLE void showPartnerDialog(QQuickItem* screen);
    // The main screen's flow and reactions, owned by (and dying with) the screen item.
    Q_INVOKABLE QObject* createMainFlow(QQuickItem* screen);

signals:
    void titleChanged();

private:
    QObject* controllerObject() const;
    QObject* localeControllerObject() const;
    QObject* snackBarObject() const;
    void _refreshPreferences();
    void _onApplicationStateChanged(Qt::ApplicationState state);
    void _mountHome();

    QQmlEngine& _engine;
    QPointer<QQuickItem> _windowContent;
    OrvanelAppOptions _options;
    std::shared_ptr<Clipboard> _clipboard;
    std::unique_ptr<DialogHost> _dialogs;
    std::unique_ptr<SnackBarHost> _snackBar;
    std::unique_ptr<AppLocaleController> _localeController;
    std::unique_ptr<AppThemeController> _themeController;
    std::shared_ptr<SessionController> _controller;
    UiServices _services;
    std::unique_ptr<DesktopTraySync> _tray;
    QPointer<QQuickItem> _root;
    QMetaObject::Connection _lifecycle;
};

}  // namespace orvanel
