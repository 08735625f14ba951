#pragma once

#include "apps/client/platform/protected_storage.h"
#include "engine/core/method_channel.h"

namespace orvanel {

// The client of "kestravo.client/protected-storage". Checks the key (and on write the size)
// before calling; the host's own errors reach the caller unchanged as PlatformChannelError.
// The messenger must outlive it, and it must outlive its calls.
class WindowsProtectedStorage final : public ProtectedStorage {
public:
    static constexpr char kChannel[] = "kestravo.client/protected-storage";

    explicit WindowsProtectedStorage(engine::BinaryMessenger& messenger);

    QCoro::Task<std::optional<QByteArray>> read(std::string key) const override;
    QCoro::Task<void> write(std::string key, QByteArray value) const override;

private:
    mutable engine::MethodChannel _channel;
};

}  // namespace orvanel
