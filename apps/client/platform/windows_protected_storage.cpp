/*
 * Reads and writes byte values in the host's protected storage by key over a method channel. Each
 * call checks its arguments locally and throws ArgumentError before anything is sent. It then
 * passes the host a map with a "key" entry, plus a "value" entry on write.
 */
#include "apps/client/platform/windows_protected_storage.h"

#include "engine/calls/channel_call.h"
#include "engine/calls/channel_errors.h"
#include "apps/client/platform/platform_errors.h"
#include "apps/client/platform/storage_keys.h"

namespace orvanel {
namespace {

void checkKey(const std::string& key) {
    if (!isValidStorageKey(key)) throw ArgumentError("key", "Invalid protected-storage key.");
}

}  // namespace

WindowsProtectedStorage::WindowsProtectedStorage(engine::BinaryMessenger& messenger)
    : _channel(messenger, kChannel) {}

QCoro::Task<std::optional<QByteArray>> WindowsProtectedStorage::read(std::string key) const {
    checkKey(key);
    engine::ValueMap arguments;
    arguments.set("key", key);
    auto call = callChannelMethod(_channel, "read", std::move(arguments));
    auto answer = co_await std::move(call);
    // A null answer becomes an empty optional, which is distinct from an empty byte array.
    if (answer.isNull()) co_return std::nullopt;
    const engine::Bytes* bytes = answer.bytes();
    if (bytes == nullptr) throw UnexpectedChannelValue("the protected value is not a byte array");
    co_return std::optional<QByteArray>(
        QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())));
}

QCoro::Task<void> WindowsProtectedStorage::write(std::string key, QByteArray value) const {
    checkKey(key);
    // Oversized values are refused here, so the host never receives one larger than
    // kProtectedValueLimit.
    if (std::size_t(value.size()) > kProtectedValueLimit)
        throw ArgumentError("value", "Protected value is too large.");
    engine::ValueMap arguments;
    arguments.set("key", key);
    // The bytes are copied into the channel's own byte type.
    arguments.set("value", engine::Bytes(value.begin(), value.end()));
    auto call = callChannelMethod(_channel, "write", std::move(arguments));
    co_await std::move(call);
}

}  // namespace orvanel
