#pragma once

#include <QObject>
#include <QString>

#include "apps/client/l10n/app_localizations.h"
#include "apps/client/l10n/message_id.h"

namespace orvanel {

// The catalogue as the screens see it: the QML singleton `L10n`. The app root sets
// `language` from currentLanguageCode; every text follows it.
//
// A QML binding re-evaluates only when a property it reads changes, and a call such as
// `L10n.t(MessageId.Connect)` reads none. Screens therefore pass `L10n.language` as the
// last argument, `L10n.t(MessageId.Connect, L10n.language)`, so that a language switch
// changes every visible text at once. The text is in the language passed; an empty one
// means `language`.
class L10n : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)

public:
    explicit L10n(QObject* parent = nullptr);

    // "zh", "es" or "en"; starts Chinese. Any other code is taken as English.
    QString language() const { return _localizations.languageCode(); }
    void setLanguage(const QString& code);
    const AppLocalizations& localizations() const noexcept { return _localizations; }

    Q_INVOKABLE QString t(orvanel::l10n::MessageId id, const QString& language = {}) const;
    Q_INVOKABLE QString updateAvailableBody(const QString& version, const QString& language = {}) const;
    Q_INVOKABLE QString loginVersionHint(const QString& version, const QString& language = {}) const;
    Q_INVOKABLE QString lineCount(qint64 count, const QString& language = {}) const;
    Q_INVOKABLE QString latencyProgress(qint64 done, qint64 total, const QString& language = {}) const;

    // The fixed texts: a language's own name by its code, and the ticket row's texts.
    Q_INVOKABLE QString languageName(const QString& code) const;
    Q_INVOKABLE QString ticketLabel(const QString& language = {}) const;
    Q_INVOKABLE QString ticketTooltip(const QString& language = {}) const;

signals:
    void languageChanged();

private:
    AppLocalizations _for(const QString& language) const;

    AppLocalizations _localizations{Language::zh};
};

}  // namespace orvanel
