/*
 * Keeps the light or dark theme in memory and mirrors it to storage under one key. load adopts the
 * stored value unless a toggle happened during the read (tracked by _changeCount) or the
 * controller was disposed. toggle flips the theme and announces it at once, then queues the write
 * on _writeChain, so writes land in toggle order. Storage I/O errors are swallowed on both the
 * read and the write side.
 */
#include "apps/client/application/app_theme_controller.h"

#include <QPointer>
#include <functional>
#include <optional>

#include "apps/client/platform/platform_errors.h"

namespace orvanel {

std::string_view memberName(ThemeMode mode) {
    return mode == ThemeMode::dark ? "dark" : "light";
}

AppThemeController::AppThemeController(std::shared_ptr<const PublicStateStorage> storage, QObject* parent)
    : QObject(parent), _storage(std::move(storage)) {}

QString AppThemeController::modeName() const {
    // memberName returns string literals, which end in a terminator, so data() can be read as a C
    // string.
    return QString::fromLatin1(memberName(_mode).data());
}

QCoro::Task<void> AppThemeController::load() {
    if (!_storage) co_return;
    // The app state may destroy the controller while the read runs.
    QPointer<AppThemeController> self(this);
    // Records the toggle count before the read. A toggle during the read makes it differ, and the
    // stored value is then ignored.
    const int changeCount = _changeCount;
    std::optional<QByteArray> stored;
    try {
        auto reading = _storage->read(kKey);
        auto value = co_await std::move(reading);
        stored = std::move(value);
    } catch (const StorageIoError&) {
        // An unreadable file keeps the theme in use.
        co_return;
    }
    if (!self || _disposed || changeCount != _changeCount || !stored) co_return;
    // Any stored text other than "dark", including unreadable bytes, reads as light.
    const ThemeMode mode =
        QString::fromUtf8(*stored) == QStringLiteral("dark") ? ThemeMode::dark : ThemeMode::light;
    if (mode == _mode) co_return;
    _mode = mode;
    emit changed();
}

QCoro::Task<void> AppThemeController::toggle() {
    if (_disposed) co_return;
    ++_changeCount;
    _mode = _mode == ThemeMode::light ? ThemeMode::dark : ThemeMode::light;
    emit changed();
    if (!_storage) co_return;
    // The lambda captures the storage pointer and the mode by value, so each queued write stores
    // the mode of its own toggle, not a later one, and does not touch the controller.
    std::function<QCoro::Task<void>()> step = [storage = _storage, mode = _mode] {
        return _store(storage, mode);
    };
    auto writing = _writeChain.run(std::move(step));
    co_await std::move(writing);
}

QCoro::Task<void> AppThemeController::_store(std::shared_ptr<const PublicStateStorage> storage,
                                             ThemeMode mode) {
    try {
        auto writing = storage->write(kKey, QByteArray(memberName(mode).data()));
        co_await std::move(writing);
    } catch (const StorageIoError&) {
        // The theme in use stays; the next toggle stores again.
    }
}

void AppThemeController::dispose() {
    _disposed = true;
    // Cuts every connection to changed, so any emission after dispose reaches no one.
    QObject::disconnect(this, &AppThemeController::changed, nullptr, nullptr);
}

}  // namespace orvanel
