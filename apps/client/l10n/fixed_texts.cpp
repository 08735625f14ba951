#include "apps/client/l10n/fixed_texts.h"

namespace orvanel {

QString ownLanguageName(Language language) {
    switch (language) {
        case Language::zh:
            return QStringLiteral("中文");
        case Language::es:
            return QStringLiteral("Español");
        case Language::en:
            break;
    }
    return QStringLiteral("English");
}

QString ticketLabel(QStringView languageCode) {
    return languageCode == u"zh" ? QStringLiteral("工单") : QStringLiteral("Tickets");
}

QString ticketTooltip(QStringView languageCode) {
    switch (languageFromCode(languageCode)) {
        case Language::zh:
            return QStringLiteral("打开官网工单");
        case Language::es:
            return QStringLiteral("Abrir el portal de tickets");
        case Language::en:
            break;
    }
    return QStringLiteral("Open the ticket portal");
}

QString languageSettingLabel(const AppLocalizations& localizations, const std::optional<QString>& storedCode,
                             QStringView windowLanguageCode) {
    if (storedCode) return ownLanguageName(languageFromCode(*storedCode));
    return localizations.text(MessageId::FollowSystem) + QStringLiteral(" · ") +
           ownLanguageName(languageFromCode(windowLanguageCode));
}

}  // namespace orvanel
