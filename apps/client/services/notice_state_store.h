#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <optional>
#include <string>

#include "apps/client/platform/public_state_storage.h"

namespace orvanel {

// The id of the last announcement the user opened.
class NoticeStateStore {
public:
    virtual ~NoticeStateStore() = default;
    virtual QCoro::Task<std::optional<std::int64_t>> read() = 0;
    virtual QCoro::Task<void> write(std::int64_t id) = 0;
};

// Keeps the id as decimal text in the public state; a damaged value deletes itself.
class SecureNoticeStateStore final : public NoticeStateStore {
public:
    static constexpr char kKey[] = "notices.last-opened-id.v1";

    explicit SecureNoticeStateStore(WindowsPublicStateStorage storage);

    // Nothing when nothing usable is stored; malformed UTF-8 raises FormatError.
    QCoro::Task<std::optional<std::int64_t>> read() override;
    QCoro::Task<void> write(std::int64_t id) override;

private:
    WindowsPublicStateStorage _storage;
};

// Keeps the id in memory only; the session controller's default.
class MemoryNoticeStateStore final : public NoticeStateStore {
public:
    explicit MemoryNoticeStateStore(std::optional<std::int64_t> lastOpenedId = std::nullopt)
        : _lastOpenedId(lastOpenedId) {}

    QCoro::Task<std::optional<std::int64_t>> read() override;
    QCoro::Task<void> write(std::int64_t id) override;

private:
    std::optional<std::int64_t> _lastOpenedId;
};

}  // namespace orvanel
