#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>

namespace orvanel {

// The three languages of the interface.
enum class Language { zh, es, en };

// "zh", "es" or "en".
QString languageCode(Language language);

// The three-way choice every text follows: "zh" is Chinese, "es" Spanish, any other code
// English.
Language languageFromCode(QStringView code) noexcept;

// The language part of a locale name ("zh-Hans-CN", "es_419", "en"): the part before the
// first "-" or "_", lower-cased. Region and script never matter.
QString languageCodeOfLocale(QStringView localeName);

// Whether the interface has texts for the locale's language ("en", "es" or "zh").
bool isSupportedLanguage(QStringView localeName);

// The language for a list of preferred locales: only the first entry counts; "zh" gives
// Chinese, "es" Spanish, anything else, and an empty list, English.
Language resolveLocale(const QStringList& preferredLocales);

// The system's preferred locales, most preferred first; injectable for tests.
using PreferredLocalesSource = std::function<QStringList()>;
QStringList systemPreferredLocales();

// The interface language as a plain code ("zh", "es" or "en"): the chosen code when the
// user picked one, else the system's preferred locales resolved as above.
QString currentLanguageCode(const std::optional<QString>& chosenCode,
                            const PreferredLocalesSource& preferredLocales = systemPreferredLocales);

}  // namespace orvanel
