/*
 * Converts between the Language enum and the codes "zh", "es" and "en", and picks the interface
 * language from a chosen code or from the system's locale list. Only the language part of the
 * first locale counts, and anything other than zh or es becomes English.
 */
#include "apps/client/l10n/language.h"

#include <QLocale>

namespace orvanel {

QString languageCode(Language language) {
    switch (language) {
        case Language::zh:
            return QStringLiteral("zh");
        case Language::es:
            return QStringLiteral("es");
        case Language::en:
            break;
    }
    return QStringLiteral("en");
}

Language languageFromCode(QStringView code) noexcept {
    if (code == u"zh") return Language::zh;
    if (code == u"es") return Language::es;
    return Language::en;
}

// Scans to the first '-' or '_'. "zh-Hans-CN" stops at 2 and gives "zh", "ES_419" gives "es", and
// "" gives "", which resolves to English.
QString languageCodeOfLocale(QStringView localeName) {
    qsizetype end = 0;
    while (end < localeName.size() && localeName[end] != u'-' && localeName[end] != u'_') ++end;
    return localeName.first(end).toString().toLower();
}

bool isSupportedLanguage(QStringView localeName) {
    const QString code = languageCodeOfLocale(localeName);
    return code == u"en" || code == u"es" || code == u"zh";
}

Language resolveLocale(const QStringList& preferredLocales) {
    if (preferredLocales.isEmpty()) return Language::en;
    return languageFromCode(languageCodeOfLocale(preferredLocales.front()));
}

QStringList systemPreferredLocales() {
    return QLocale::system().uiLanguages();
}

QString currentLanguageCode(const std::optional<QString>& chosenCode,
                            const PreferredLocalesSource& preferredLocales) {
    // A chosen code is a one-entry list of preferred locales, so it resolves by the same rule.
    const QStringList locales = chosenCode ? QStringList{*chosenCode} : preferredLocales();
    return languageCode(resolveLocale(locales));
}

}  // namespace orvanel
