#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <optional>
#include <string>

namespace orvanel {

// Values kept protected by the host (encrypted for the current user). The application-side
// key rule is the one of the public storage; values are at most kProtectedValueLimit bytes.
// Errors of the host reach the caller unchanged.
class ProtectedStorage {
public:
    virtual ~ProtectedStorage() = default;

    // The stored bytes, or nothing when nothing is stored under the key.
    virtual QCoro::Task<std::optional<QByteArray>> read(std::string key) const = 0;
    virtual QCoro::Task<void> write(std::string key, QByteArray value) const = 0;
};

}  // namespace orvanel
