// A manifest envelope comes from any seed, the cache or the build. Verification may only
// ever raise IntegrityFailure. Each input is tried twice: as an envelope, and as the
// payload of an envelope signed with a trusted key, so that the payload reader is reached
// past the signature check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/app_core/failures.h"
#include "core/bootstrap/manifest_verifier.h"
#include "core/bootstrap/signing/envelope_signer.h"

namespace {

const orvanel::Instant kNow = *orvanel::parseIso8601("2030-06-01T00:00:00Z");

struct Trust {
    orvanel::ManifestSigningKey key = orvanel::ManifestSigningKey::generate();
    orvanel::ManifestVerifier verifier =
        orvanel::ManifestVerifier::fromKeyMap({{"fuzz-key", key.publicKeyBase64Url()}}, "orvanel");
};

const Trust& trust() {
    static const Trust value;
    return value;
}

void checkAccepted(const orvanel::BootstrapManifest& manifest) {
    const bool sound = manifest.schemaVersion == 1 && manifest.sequence >= 3 &&
                       manifest.brandId == "orvanel" && !manifest.endpoints.empty() &&
                       !manifest.isExpiredAt(kNow) && manifest.issuedAt <= manifest.softExpiresAt;
    if (!sound) std::abort();
    for (const auto& endpoint : manifest.endpoints) {
        if (endpoint.id.empty() || endpoint.authRealm.empty() || endpoint.priority < 0) std::abort();
    }
}

void verify(std::string_view envelope) {
    try {
        checkAccepted(trust().verifier.verify(envelope, 3, kNow));
    } catch (const orvanel::IntegrityFailure&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    verify(input);
    verify(orvanel::signEnvelope(trust().key, "fuzz-key", input));
    return 0;
}
