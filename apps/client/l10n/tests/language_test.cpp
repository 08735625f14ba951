/*
 * Tests how the interface language is chosen. resolveLocale reduces a list of preferred system
 * locales to en, zh or es. currentLanguageCode prefers a stored choice and otherwise resolves the
 * list from a PreferredLocalesSource. isSupportedLanguage accepts a code by its language part
 * alone.
 */
#include "apps/client/l10n/language.h"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

// Builds a source that returns a fixed list, captured by value, so the tables below do not depend
// on the machine's locales.
PreferredLocalesSource system(QStringList locales) {
    return [locales] { return locales; };
}

// Only the first entry is looked at: {"fr-FR", "zh-CN"} gives English because fr is unsupported
// and zh-CN is never reached. An empty list also gives English, and script or region parts such as
// "Hant-TW" or "419" are ignored.
TEST(ResolveLocale, OnlyTheFirstPreferredLocaleCounts) {
    struct Row {
        QStringList preferred;
        Language expected;
    };
    const Row rows[] = {
        {{}, Language::en},         {{"fr-FR", "zh-CN"}, Language::en},      {{"zh-Hant-TW"}, Language::zh},
        {{"zh-CN"}, Language::zh},  {{"zh-Hans-CN", "en-US"}, Language::zh}, {{"es-MX"}, Language::es},
        {{"es-419"}, Language::es}, {{"en-US", "es-ES"}, Language::en},      {{"de"}, Language::en},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(resolveLocale(row.preferred), row.expected) << row.preferred.join(',').toStdString();
    }
}

TEST(CurrentLanguageCode, ChosenCodeElseTheSystemsFirstLocale) {
    struct Row {
        std::optional<QString> chosen;
        QStringList system;
        QString expected;
    };
    const Row rows[] = {
        // A first start keeps the default choice, Chinese, on an English system; so does a
        // start whose stored "fr" was thrown away.
        {QString("zh"), {"en-US"}, "zh"},
        {QString("zh"), {"fr-FR"}, "zh"},
        {QString("es"), {"zh-CN"}, "es"},
        {QString("en"), {"es-ES"}, "en"},
        // Following the system.
        {std::nullopt, {"fr-FR", "zh-CN"}, "en"},
        {std::nullopt, {"zh-Hant-TW"}, "zh"},
        {std::nullopt, {"zh-Hans-CN"}, "zh"},
        {std::nullopt, {"es-MX"}, "es"},
        {std::nullopt, {"es-419"}, "es"},
        {std::nullopt, {}, "en"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(currentLanguageCode(row.chosen, system(row.system)), row.expected)
            << row.chosen.value_or("system").toStdString() << " " << row.system.join(',').toStdString();
    }
}

// Calls without a source and compares with the explicit default, so the test holds whatever the
// machine's locales are.
TEST(CurrentLanguageCode, TheDefaultSourceIsTheSystemsList) {
    const QString code = currentLanguageCode(std::nullopt);
    EXPECT_EQ(code, languageCode(resolveLocale(systemPreferredLocales())));
}

// Matching ignores case and the separator ("EN-us", "es_419"). A single letter, a whole word, "C"
// and the empty string are all rejected.
TEST(SupportedLanguage, ByLanguageCodeOnly) {
    for (const char16_t* supported : {u"en", u"es", u"zh", u"zh-CN", u"es_419", u"EN-us"}) {
        EXPECT_TRUE(isSupportedLanguage(supported)) << QString::fromUtf16(supported).toStdString();
    }
    for (const char16_t* other : {u"fr", u"", u"e", u"english", u"C"}) {
        EXPECT_FALSE(isSupportedLanguage(other)) << QString::fromUtf16(other).toStdString();
    }
}

}  // namespace
}  // namespace orvanel
