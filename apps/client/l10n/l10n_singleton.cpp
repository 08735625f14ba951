#include "apps/client/l10n/l10n_singleton.h"

#include "apps/client/l10n/fixed_texts.h"

namespace orvanel {

L10n::L10n(QObject* parent) : QObject(parent) {}

void L10n::setLanguage(const QString& code) {
    const AppLocalizations next(languageFromCode(code));
    if (next == _localizations) return;
    _localizations = next;
    emit languageChanged();
}

AppLocalizations L10n::_for(const QString& language) const {
    return language.isEmpty() ? _localizations : AppLocalizations(languageFromCode(language));
}

QString L10n::t(l10n::MessageId id, const QString& language) const {
    return _for(language).text(id);
}

QString L10n::updateAvailableBody(const QString& version, const QString& language) const {
    return _for(language).updateAvailableBody(version);
}

QString L10n::loginVersionHint(const QString& version, const QString& language) const {
    return _for(language).loginVersionHint(version);
}

QString L10n::lineCount(qint64 count, const QString& language) const {
    return _for(language).lineCount(count);
}

QString L10n::latencyProgress(qint64 done, qint64 total, const QString& language) const {
    return _for(language).latencyProgress(done, total);
}

QString L10n::languageName(const QString& code) const {
    return ownLanguageName(languageFromCode(code));
}

QString L10n::ticketLabel(const QString& language) const {
    return orvanel::ticketLabel(_for(language).languageCode());
}

QString L10n::ticketTooltip(const QString& language) const {
    return orvanel::ticketTooltip(_for(language).languageCode());
}

}  // namespace orvanel
