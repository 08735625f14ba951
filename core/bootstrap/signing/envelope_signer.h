#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace orvanel {

// The private half of a manifest signing key. Only the signing tool, the service double
// and tests use it: the application never holds a private key.
class ManifestSigningKey {
public:
    static ManifestSigningKey generate();
    // A PEM "PRIVATE KEY" holding an Ed25519 key; throws std::invalid_argument otherwise.
    static ManifestSigningKey fromPem(std::string_view pem);

    // The 32-byte public key in base64url without padding, as a brand lists it.
    std::string publicKeyBase64Url() const;
    std::string privateKeyPem() const;
    // The 64-byte Ed25519 signature of `message`.
    std::string sign(std::string_view message) const;

private:
    explicit ManifestSigningKey(std::shared_ptr<EVP_PKEY> key);
    std::shared_ptr<EVP_PKEY> _key;
};

enum class EnvelopePadding { none, padded };

// Compact {"key_id":..,"payload":..,"signature":..}: the payload bytes exactly as given and
// their signature, both in base64url.
std::string signEnvelope(const ManifestSigningKey& key, std::string_view keyId, std::string_view payloadBytes,
                         EnvelopePadding padding = EnvelopePadding::none);

}  // namespace orvanel
