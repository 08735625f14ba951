#pragma once

#include <QString>
#include <QStringView>
#include <optional>

#include "apps/client/l10n/app_localizations.h"
#include "apps/client/l10n/language.h"

namespace orvanel {

// A language's name in that language: "中文", "English", "Español". The same in every
// interface language, so each reader finds their own.
QString ownLanguageName(Language language);

// The ticket row of the settings, chosen by the interface language code: "工单" for "zh",
// "Tickets" for every other language.
QString ticketLabel(QStringView languageCode);
QString ticketTooltip(QStringView languageCode);

// The language row of the settings. With a stored choice: that language's own name.
// Following the system: "Follow system" in the interface language, " · ", then the own
// name of the language the window uses.
QString languageSettingLabel(const AppLocalizations& localizations, const std::optional<QString>& storedCode,
                             QStringView windowLanguageCode);

}  // namespace orvanel
