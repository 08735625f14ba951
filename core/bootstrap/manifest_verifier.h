#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_core/instant.h"
#include "core/bootstrap/bootstrap_manifest.h"
#include "core/brand_config/brand_config.h"

namespace orvanel {

// Accepts a manifest envelope only when a trusted key signed it, it belongs to this
// brand, it has not expired and it does not go back behind the rollback floor.
class ManifestVerifier {
public:
    // Each key: a non-empty id and 32 bytes of Ed25519 public key in base64url (padding
    // optional). Throws IntegrityFailure "Manifest public key is invalid." or, for an
    // empty map, "Manifest public keys are required.". `brandId` is the id every accepted
    // manifest must carry.
    static ManifestVerifier fromKeyMap(const ManifestKeyMap& keys, std::string brandId);
    static ManifestVerifier fromBrand(const BrandConfig& brand);

    // Checks, in this order: the envelope's shape, the key id, base64url, the signature,
    // the payload, the brand, the hard expiry (an equal instant is expired), the floor
    // (an equal sequence is accepted). Throws IntegrityFailure naming the failed check.
    BootstrapManifest verify(std::string_view envelopeText, std::optional<std::int64_t> floor,
                             Instant now) const;

    const std::string& brandId() const { return _brandId; }

private:
    ManifestVerifier(std::map<std::string, std::shared_ptr<EVP_PKEY>> keys, std::string brandId);
    BootstrapManifest _verify(std::string_view envelopeText, std::optional<std::int64_t> floor,
                              Instant now) const;

    std::map<std::string, std::shared_ptr<EVP_PKEY>> _trustedKeys;
    std::string _brandId;
};

}  // namespace orvanel
