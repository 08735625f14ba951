/*
 * Holds the interface language as an optional code, where no code means following the system, and
 * mirrors it to public state storage as text, with the "system" marker standing for no code. The
 * constructor and setLocale refuse unsupported codes through _check. load reads the stored text,
 * deletes it when it is unknown, and otherwise adopts it. setLocale updates the value and
 * announces it before it writes. Both coroutines hold a local copy of the storage pointer, so the
 * awaited call keeps the storage alive even if the controller goes away.
 */
#include "apps/client/application/app_locale_controller.h"

#include <QPointer>

#include "apps/client/l10n/language.h"
#include "apps/client/platform/platform_errors.h"
#include "core/brand_config/product_brand.h"

namespace orvanel {
namespace {

// The marker maps to no code. Any other text is returned unchanged, and callers check it
// separately.
std::optional<std::string> codeOf(std::string text) {
    if (text == AppLocaleController::kSystem) return std::nullopt;
    return text;
}

// Only a bare language code the interface has texts for: no region, no capitals.
bool isLanguageCode(const std::string& code) {
    const QString text = QString::fromStdString(code);
    return isSupportedLanguage(text) && languageCodeOfLocale(text) == text;
}

}  // namespace

AppLocaleController::AppLocaleController(std::shared_ptr<const PublicStateStorage> storage,
                                         std::string initialCode, QObject* parent)
    : QObject(parent), _storage(std::move(storage)), _languageCode(codeOf(std::move(initialCode))) {
    // The check throws inside the constructor, so no controller ever exists holding an unsupported
    // code.
    _check(_languageCode);
}

std::string AppLocaleController::defaultLanguageCode() {
    return productBrand().defaultLanguage();
}

QString AppLocaleController::languageCodeText() const {
    return _languageCode ? QString::fromStdString(*_languageCode) : QString();
}

std::optional<QLocale> AppLocaleController::locale() const {
    if (!_languageCode) return std::nullopt;
    return QLocale(QString::fromStdString(*_languageCode));
}

void AppLocaleController::_check(const std::optional<std::string>& languageCode) {
    if (languageCode && !isLanguageCode(*languageCode))
        throw ArgumentError("languageCode", "Unsupported language code: " + *languageCode);
}

QCoro::Task<void> AppLocaleController::load() {
    if (!_storage) co_return;
    // The app state may destroy the controller while the read runs.
    QPointer<AppLocaleController> self(this);
    const auto storage = _storage;
    auto reading = storage->read(kKey);
    const auto stored = co_await std::move(reading);
    if (!stored) co_return;
    const std::string text = QString::fromUtf8(*stored).toStdString();
    // The removal uses only the local storage copy and does not touch the in-memory choice, so it
    // can run whether or not the controller still exists.
    if (text != kSystem && !isLanguageCode(text)) {
        auto removing = storage->remove(kKey);
        co_await std::move(removing);
        co_return;
    }
    // This is the first access to members after the read. Everything before it used locals.
    if (!self) co_return;
    auto code = codeOf(text);
    // Two empty optionals, or two equal codes, stop here without emitting changed.
    if (code == _languageCode) co_return;
    _languageCode = std::move(code);
    emit changed();
}

QCoro::Task<void> AppLocaleController::setLocale(std::optional<std::string> languageCode) {
    _check(languageCode);
    // The change is applied and announced before the write, so the interface follows at once. A
    // failing write reaches the awaiting caller, and the in-memory choice stays changed.
    if (languageCode == _languageCode) co_return;
    _languageCode = languageCode;
    emit changed();
    if (!_storage) co_return;
    const auto storage = _storage;
    // No code is written as the marker, so load can tell "follow the system" apart from a key that
    // was never written.
    const QByteArray bytes = QByteArray::fromStdString(languageCode.value_or(kSystem));
    auto writing = storage->write(kKey, bytes);
    co_await std::move(writing);
}

}  // namespace orvanel
