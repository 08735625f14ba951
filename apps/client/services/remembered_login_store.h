#pragma once

#include <memory>

#include "apps/client/platform/protected_storage.h"
#include "apps/client/services/login_credential_store.h"

namespace orvanel {

// The remembered login sealed with AES-256-GCM under a key of its own; the sealed record
// (nonce 12 bytes, ciphertext, tag 16 bytes) and the key both live in protected storage.
// The class keeps its historical name; it is the store of every platform.
class MacosLoginCredentialStore final : public LoginCredentialStore {
public:
    static constexpr char kKeyKey[] = "login.credentials.key.v2";
    static constexpr char kRecordKey[] = "login.credentials.v2";

    explicit MacosLoginCredentialStore(std::shared_ptr<const ProtectedStorage> storage);

    // Nothing when no login is stored or the stored one is damaged in any way (nothing is
    // deleted then); errors of the protected storage pass to the caller.
    QCoro::Task<std::optional<RememberedLogin>> read() const override;

    // Makes and stores a new key first when there is no valid one, then the sealed record.
    QCoro::Task<void> write(RememberedLogin login) const override;

private:
    std::shared_ptr<const ProtectedStorage> _storage;
};

}  // namespace orvanel
