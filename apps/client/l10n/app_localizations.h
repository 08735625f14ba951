#pragma once

#include <QString>
#include <QStringView>
#include <initializer_list>

#include "apps/client/l10n/language.h"
#include "apps/client/l10n/message_id.h"

namespace orvanel {

// The texts of one interface language. A small value: copy it freely.
class AppLocalizations {
public:
    explicit AppLocalizations(Language language) noexcept : _language(language) {}

    Language language() const noexcept { return _language; }
    QString languageCode() const { return orvanel::languageCode(_language); }

    // The text of a message. A message with arguments has its own function below; here it
    // comes as its pieces with "{}" where each argument goes.
    QString text(MessageId id) const;

    // Messages with arguments. Numbers are plain decimal digits without grouping.
    QString updateAvailableBody(const QString& version) const;
    QString loginVersionHint(const QString& version) const;
    QString lineCount(qint64 count) const;
    QString latencyProgress(qint64 done, qint64 total) const;

    friend bool operator==(const AppLocalizations&, const AppLocalizations&) = default;

private:
    QString _filled(MessageId id, std::initializer_list<QString> arguments) const;

    Language _language;
};

// The localization object of a locale whose language is "en", "es" or "zh". Any other
// locale is a programming error: throws std::invalid_argument naming the locale.
AppLocalizations lookupAppLocalizations(QStringView localeName);

}  // namespace orvanel
