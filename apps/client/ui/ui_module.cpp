/*
 * Registers the Orvanel.Ui module's C++ types and prepares QML engines for it. typeIds runs the
 * registration once per process inside a function-local static and keeps the singleton type ids.
 * themeOf, motionOf and l10nOf use those ids to fetch each engine's own instance. registerUiTypes,
 * prepareUiEngine and the three lookups all trigger the registration, so their order of calls does
 * not matter. The font and style helpers set application-wide defaults.
 */
#include "apps/client/ui/ui_module.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QFontDatabase>
#include <QQmlEngine>
#include <QQuickStyle>

#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/l10n/message_id.h"
#include "apps/client/ui/connect/power_disc.h"
#include "apps/client/ui/foundation/theme/flag_image_provider.h"
#include "apps/client/ui/foundation/theme/glow_backdrop.h"
#include "apps/client/ui/foundation/theme/motion.h"
#include "apps/client/ui/foundation/theme/soft_shadow.h"
#include "apps/client/ui/foundation/theme/svg_icon.h"
#include "apps/client/ui/foundation/theme/theme.h"

// Links in the module's static QML plug-in so its QML files can be imported.
Q_IMPORT_QML_PLUGIN(Orvanel_UiPlugin)

namespace orvanel {

namespace {

constexpr const char* kUri = "Orvanel.Ui";

// Type ids returned by registration; -1 only before the once-only block has run.
struct TypeIds {
    int theme = -1;
    int motion = -1;
    int l10n = -1;
};

const TypeIds& typeIds() {
    // C++ runs a function-local static's initialiser once, even under concurrent first calls. This
    // makes the icon font load and every registration happen a single time.
    static const TypeIds ids = [] {
        QFontDatabase::addApplicationFont(QStringLiteral(":/Orvanel/Ui/fonts/MaterialIcons-Regular.ttf"));
        TypeIds registered;
        // Each factory returns a new object, so every engine that asks gets its own singleton
        // instance.
        registered.theme = qmlRegisterSingletonType<Theme>(
            kUri, 1, 0, "Theme", [](QQmlEngine*, QJSEngine*) -> QObject* { return new Theme; });
        registered.motion = qmlRegisterSingletonType<Motion>(
            kUri, 1, 0, "Motion", [](QQmlEngine*, QJSEngine*) -> QObject* { return new Motion; });
        registered.l10n = qmlRegisterSingletonType<L10n>(
            kUri, 1, 0, "L10n", [](QQmlEngine*, QJSEngine*) -> QObject* { return new L10n; });
        // MessageId is exposed to QML as an enumeration only; any attempt to create it reports
        // this message.
        qmlRegisterUncreatableMetaObject(l10n::staticMetaObject, kUri, 1, 0, "MessageId",
                                         "MessageId is an enumeration");
        qmlRegisterType<GlowBackdrop>(kUri, 1, 0, "GlowBackdrop");
        qmlRegisterType<SoftShadow>(kUri, 1, 0, "SoftShadow");
        qmlRegisterType<SvgIcon>(kUri, 1, 0, "SvgIcon");
        qmlRegisterType<PowerDisc>(kUri, 1, 0, "PowerDisc");
        return registered;
    }();
    return ids;
}

}  // namespace

void registerUiTypes() {
    typeIds();
}

void prepareUiEngine(QQmlEngine& engine) {
    registerUiTypes();
    // Lets the engine find the module's QML under the resource root.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // The provider is added only when missing, so preparing the same engine twice keeps the first
    // one.
    if (engine.imageProvider(QStringLiteral("flag")) == nullptr)
        engine.addImageProvider(QStringLiteral("flag"), new FlagImageProvider);
}

QFont uiFont() {
    QFont font;
#ifdef Q_OS_WIN
    // Families in fallback order: the UI font, then CJK, then colour emoji.
    font.setFamilies(
        {QStringLiteral("Segoe UI"), QStringLiteral("Microsoft YaHei"), QStringLiteral("Segoe UI Emoji")});
#else
    font.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Noto Color Emoji")});
#endif
    font.setPixelSize(14);
    return font;
}

void useBasicStyle() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

Theme* themeOf(QQmlEngine& engine) {
    // The id comes from typeIds(), which also registers the types if nothing has done so yet.
    return engine.singletonInstance<Theme*>(typeIds().theme);
}
Motion* motionOf(QQmlEngine& engine) {
    return engine.singletonInstance<Motion*>(typeIds().motion);
}
L10n* l10nOf(QQmlEngine& engine) {
    return engine.singletonInstance<L10n*>(typeIds().l10n);
}

}  // namespace orvanel
