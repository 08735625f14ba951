#pragma once

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "apps/client/platform/public_state_storage.h"

namespace orvanel {

// The interface language chosen by the user, kept under "ui.locale": "zh", "en" or "es", or
// none to follow the system (stored as "system"). Storage errors reach the caller.
class AppLocaleController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString languageCode READ languageCodeText NOTIFY changed)

public:
    static constexpr char kKey[] = "ui.locale";
    static constexpr char kSystem[] = "system";

    // Null storage: nothing is read or written. The initial code is checked like
    // setLocale's ("system" means none); ArgumentError when it is refused.
    explicit AppLocaleController(std::shared_ptr<const PublicStateStorage> storage,
                                 std::string initialCode = defaultLanguageCode(), QObject* parent = nullptr);

    // The brand's default language.
    static std::string defaultLanguageCode();

    const std::optional<std::string>& languageCode() const { return _languageCode; }
    // Empty when following the system.
    QString languageCodeText() const;
    // The locale to ask the interface for; none: resolve from the system's preferred locales.
    std::optional<QLocale> locale() const;

    // Takes the stored choice; an unknown stored text is deleted and changes nothing.
    QCoro::Task<void> load();
    // ArgumentError naming "languageCode" for a code other than "zh", "en" or "es".
    QCoro::Task<void> setLocale(std::optional<std::string> languageCode);

signals:
    void changed();

private:
    static void _check(const std::optional<std::string>& languageCode);

    std::shared_ptr<const PublicStateStorage> _storage;
    std::optional<std::string> _languageCode;
};

}  // namespace orvanel
