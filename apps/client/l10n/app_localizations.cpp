#include "apps/client/l10n/app_localizations.h"

#include <stdexcept>

#include "apps/client/l10n/message_catalogue.h"

namespace orvanel {

namespace {

std::string_view textOf(const MessageTexts& texts, Language language) {
    switch (language) {
        case Language::zh:
            return texts.chinese;
        case Language::es:
            return texts.spanish;
        case Language::en:
            break;
    }
    return texts.english;
}

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString AppLocalizations::text(MessageId id) const {
    return fromUtf8(textOf(messageTexts(id), _language));
}

QString AppLocalizations::_filled(MessageId id, std::initializer_list<QString> arguments) const {
    // Plain concatenation of the fixed pieces and the values: nothing in a value (a
    // version such as "2.0%1") is ever read as a directive.
    std::string_view pieces = textOf(messageTexts(id), _language);
    QString result;
    auto argument = arguments.begin();
    for (;;) {
        const std::size_t slot = pieces.find(kArgumentSlot);
        if (slot == std::string_view::npos || argument == arguments.end()) break;
        result += fromUtf8(pieces.substr(0, slot));
        result += *argument++;
        pieces.remove_prefix(slot + kArgumentSlot.size());
    }
    result += fromUtf8(pieces);
    return result;
}

QString AppLocalizations::updateAvailableBody(const QString& version) const {
    return _filled(MessageId::UpdateAvailableBody, {version});
}

QString AppLocalizations::loginVersionHint(const QString& version) const {
    return _filled(MessageId::LoginVersionHint, {version});
}

QString AppLocalizations::lineCount(qint64 count) const {
    return _filled(MessageId::LineCount, {QString::number(count)});
}

QString AppLocalizations::latencyProgress(qint64 done, qint64 total) const {
    return _filled(MessageId::LatencyProgress, {QString::number(done), QString::number(total)});
}

AppLocalizations lookupAppLocalizations(QStringView localeName) {
    const QString code = languageCodeOfLocale(localeName);
    if (code == u"en") return AppLocalizations(Language::en);
    if (code == u"es") return AppLocalizations(Language::es);
    if (code == u"zh") return AppLocalizations(Language::zh);
    throw std::invalid_argument("no localizations for the locale \"" + localeName.toString().toStdString() +
                                "\"");
}

}  // namespace orvanel
