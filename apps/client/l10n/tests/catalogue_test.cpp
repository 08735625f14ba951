/*
 * Checks the catalogue's completeness and formatting rules over every row, the choice of text per
 * language through AppLocalizations, argument insertion, the fixed ticket and language-name texts,
 * and lookup of a localization by locale name. Three localizations built once at namespace scope
 * serve as fixtures. Small helpers detect Han characters, count "{}" slots and convert UTF-8 views
 * to QString.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "apps/client/l10n/app_localizations.h"
#include "apps/client/l10n/fixed_texts.h"
#include "apps/client/l10n/message_catalogue.h"

namespace orvanel {
namespace {

// Row below holds an AppLocalizations by value, so each table entry copies one of these.
const AppLocalizations kEn(Language::en);
const AppLocalizations kZh(Language::zh);
const AppLocalizations kEs(Language::es);

// Tests UTF-16 code units against the range from CJK Extension A through the end of the basic
// unified ideographs. One such character is enough, so "3 条线路" passes.
bool holdsHan(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF; });
}

// Counts non-overlapping "{}" by resuming two characters past each hit, so "Testing {}/{}" counts
// 2 and "{}{}" also counts 2.
std::size_t slotCount(std::string_view text) {
    std::size_t count = 0;
    for (auto at = text.find(kArgumentSlot); at != std::string_view::npos;
         at = text.find(kArgumentSlot, at + 2))
        ++count;
    return count;
}

// Passes the size explicitly because a std::string_view need not end in a NUL.
QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Every message is written in all three languages: a missing translation would show up as
// an empty text, a copied English text or a Chinese text without Chinese characters.
TEST(MessageCatalogue, EveryMessageIsCompleteInThreeLanguages) {
    // The product name is the same everywhere.
    const std::set<MessageId> sameEverywhere{MessageId::ProductName};
    // Must list exactly the messages whose English text holds a slot; the last check in the loop
    // compares against this set in both directions.
    const std::set<MessageId> withArguments{MessageId::LoginVersionHint, MessageId::UpdateAvailableBody,
                                            MessageId::LineCount, MessageId::LatencyProgress};
    // Pins the row count, so adding a message without updating this test fails here first.
    ASSERT_EQ(messageCatalogue().size(), 141u);
    for (const MessageTexts& row : messageCatalogue()) {
        SCOPED_TRACE(static_cast<int>(row.id));
        // Confirms that the id-indexed lookup returns this very row, the same object that
        // iteration reached.
        EXPECT_EQ(&messageTexts(row.id), &row);
        const QString en = fromUtf8(row.english), zh = fromUtf8(row.chinese), es = fromUtf8(row.spanish);
        EXPECT_FALSE(en.isEmpty());
        EXPECT_FALSE(zh.isEmpty());
        EXPECT_FALSE(es.isEmpty());
        if (!sameEverywhere.contains(row.id)) {
            EXPECT_TRUE(holdsHan(zh)) << row.chinese;
            // A Spanish text equal to the English one is taken as a missing translation; only
            // ProductName is exempt.
            EXPECT_NE(es, en) << row.spanish;
        }
        // Chinese punctuation is full width; an ellipsis is the one character "…".
        EXPECT_FALSE(zh.contains(u',') || zh.contains(u'.') || zh.contains(u';')) << row.chinese;
        for (const QString& text : {en, zh, es}) {
            // ".." catches a doubled full stop and also a three-dot ellipsis written out instead
            // of "…". The trimmed comparison rejects leading or trailing whitespace.
            EXPECT_FALSE(text.contains(QStringLiteral(".."))) << text.toStdString();
            EXPECT_EQ(text, text.trimmed()) << text.toStdString();
        }
        // Each language has the same argument slots, and only argument messages have any.
        const std::size_t argumentSlots = slotCount(row.english);
        EXPECT_EQ(slotCount(row.chinese), argumentSlots);
        EXPECT_EQ(slotCount(row.spanish), argumentSlots);
        // Comparing the two booleans checks both ways: a slotted text missing from withArguments
        // fails, and so does a listed message without a slot.
        EXPECT_EQ(argumentSlots > 0, withArguments.contains(row.id));
    }
}

TEST(MessageCatalogue, ChoosesTheTextOfItsLanguage) {
    struct Row {
        AppLocalizations localizations;
        MessageId id;
        QString expected;
    };
    const Row rows[] = {
        // The power button and the tray say "Disconnect" differently in Chinese only.
        {kEn, MessageId::Disconnect, "Disconnect"},
        {kEn, MessageId::TrayDisconnect, "Disconnect"},
        {kZh, MessageId::Disconnect, "断开连接"},
        {kZh, MessageId::TrayDisconnect, "断开"},
        {kEs, MessageId::Disconnect, "Desconectar"},
        {kEs, MessageId::TrayDisconnect, "Desconectar"},
        {kEn, MessageId::LoginErrorRateLimited, "Too many login attempts. Try again in 60 minutes"},
        {kZh, MessageId::StatusConnecting, "正在连接…"},
        {kEs, MessageId::SelectLine, "Elegir servidor"},
        {kZh, MessageId::FollowSystem, "跟随系统"},
        {kEs, MessageId::SupportLinkCopied, "Enlace de soporte copiado"},
        {kZh, MessageId::OpenLink, "打开链接"},
        {kEs, MessageId::OpenLink, "Abrir enlace"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.localizations.text(row.id), row.expected) << static_cast<int>(row.id);
    }
}

TEST(MessageCatalogue, ArgumentMessagesKeepTheirPiecesAndPlainDigits) {
    EXPECT_EQ(
        kEn.updateAvailableBody("2.4.1"),
        "Orvanel version 2.4.1 is now available. Update for the latest stability improvements and features.");
    EXPECT_EQ(kZh.updateAvailableBody("2.4.1"),
              "Orvanel已发布新版本 2.4.1。建议更新以获得最新的稳定性改进与功能。");
    EXPECT_EQ(
        kEs.updateAvailableBody("2.4.1"),
        "La nueva versión 2.4.1 de Orvanel ya está disponible. Actualiza para obtener las últimas mejoras de "
        "estabilidad y funciones.");
    EXPECT_EQ(kEn.loginVersionHint("3.0"),
              "Version 3.0, previously received from the trusted backend, is newer than this app. You can "
              "update from "
              "the download page.");

    // "12345 lines" shows that counts are inserted as plain digits with no group separator,
    // whatever the language.
    EXPECT_EQ(kEn.lineCount(12345), "12345 lines");
    EXPECT_EQ(kZh.lineCount(3), "3 条线路");
    EXPECT_EQ(kEs.lineCount(0), "0 líneas");
    EXPECT_EQ(kEn.latencyProgress(1000, 2000), "Testing 1000/2000");
    EXPECT_EQ(kZh.latencyProgress(3, 10), "正在测试 3/10");
    EXPECT_EQ(kEs.latencyProgress(3, 10), "Midiendo 3/10");

    // A value is inserted as it is, never read as a directive.
    EXPECT_EQ(kEn.updateAvailableBody("1%1{}"),
              "Orvanel version 1%1{} is now available. Update for the latest "
              "stability improvements and features.");
}

TEST(FixedTexts, TicketRowAndLanguageNames) {
    EXPECT_EQ(ticketLabel(u"zh"), "工单");
    EXPECT_EQ(ticketLabel(u"es"), "Tickets");
    EXPECT_EQ(ticketLabel(u"en"), "Tickets");
    EXPECT_EQ(ticketTooltip(u"zh"), "打开官网工单");
    EXPECT_EQ(ticketTooltip(u"es"), "Abrir el portal de tickets");
    EXPECT_EQ(ticketTooltip(u"en"), "Open the ticket portal");
    // A code other than zh or es gets the English tooltip, so "fr" falls back to "Open the ticket
    // portal".
    EXPECT_EQ(ticketTooltip(u"fr"), "Open the ticket portal");

    EXPECT_EQ(ownLanguageName(Language::zh), "中文");
    EXPECT_EQ(ownLanguageName(Language::en), "English");
    EXPECT_EQ(ownLanguageName(Language::es), "Español");
}

TEST(FixedTexts, LanguageSettingLabel) {
    // A stored choice shows that language's own name, whatever the interface language.
    EXPECT_EQ(languageSettingLabel(kEs, QString("es"), u"es"), "Español");
    EXPECT_EQ(languageSettingLabel(kZh, QString("en"), u"zh"), "English");
    // Following the system: the localized "Follow system", then the window's language.
    EXPECT_EQ(languageSettingLabel(kEn, std::nullopt, u"en"), "Follow system · English");
    EXPECT_EQ(languageSettingLabel(kZh, std::nullopt, u"zh"), "跟随系统 · 中文");
    EXPECT_EQ(languageSettingLabel(kEs, std::nullopt, u"es"), "Seguir el sistema · Español");
}

TEST(LookupAppLocalizations, GivesTheThreeLanguagesAndRefusesOthers) {
    EXPECT_EQ(lookupAppLocalizations(u"en").language(), Language::en);
    EXPECT_EQ(lookupAppLocalizations(u"es").language(), Language::es);
    EXPECT_EQ(lookupAppLocalizations(u"zh").language(), Language::zh);
    EXPECT_EQ(lookupAppLocalizations(u"zh-Hant-TW").language(), Language::zh);
    // Unlike languageFromCode, which turns an unknown code into English, a locale whose language
    // part is not one of the three throws std::invalid_argument, and the message names the locale
    // it was given.
    try {
        lookupAppLocalizations(u"fr-CA");
        FAIL() << "no failure";
    } catch (const std::invalid_argument& failure) {
        EXPECT_NE(std::string(failure.what()).find("fr-CA"), std::string::npos) << failure.what();
    }
}

}  // namespace
}  // namespace orvanel
