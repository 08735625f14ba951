/*
 * Keeps the id of the last opened notice either as decimal text under one key of the public state
 * storage or, in the memory store, in a field for the object's life. Reading the stored text
 * rejects invalid UTF-8 with FormatError and deletes any other value that is not a non-negative
 * integer.
 */
#include "apps/client/services/notice_state_store.h"

#include "apps/client/platform/platform_errors.h"
#include "apps/client/services/decimal_integer.h"
#include "core/app_core/utf8.h"

namespace orvanel {

SecureNoticeStateStore::SecureNoticeStateStore(WindowsPublicStateStorage storage)
    : _storage(std::move(storage)) {}

QCoro::Task<std::optional<std::int64_t>> SecureNoticeStateStore::read() {
    auto stored = co_await _storage.read(kKey);
    if (!stored) co_return std::nullopt;
    const std::string_view text(stored->constData(), std::size_t(stored->size()));
    // Invalid UTF-8 throws and leaves the key in place; only readable text that fails the number
    // check is removed below.
    if (!isValidUtf8(text)) throw FormatError("The last opened notice id is not valid UTF-8.");
    const auto id = parseDecimalInteger(text);
    // For example "42" gives 42, while "-3" or "abc" deletes the key and gives nothing.
    if (id && *id >= 0) co_return id;
    co_await _storage.remove(kKey);
    co_return std::nullopt;
}

QCoro::Task<void> SecureNoticeStateStore::write(std::int64_t id) {
    // Writes 42 as "42", the same form read parses back.
    co_await _storage.write(kKey, QByteArray::number(qint64(id)));
}

QCoro::Task<std::optional<std::int64_t>> MemoryNoticeStateStore::read() {
    // Gives nothing until the constructor or a write has set a value.
    co_return std::optional<std::int64_t>(_lastOpenedId);
}

QCoro::Task<void> MemoryNoticeStateStore::write(std::int64_t id) {
    _lastOpenedId = id;
    co_return;
}

}  // namespace orvanel
