/*
 * Verifies signed manifest envelopes against a fixed set of Ed25519 public keys. fromKeyMap
 * decodes each configured key into an OpenSSL key once. verify parses the envelope, looks up its
 * key id, decodes payload and signature, and checks the signature over the decoded payload bytes.
 * Only then does it parse the manifest and check brand, expiry and rollback floor. Any error that
 * is not an IntegrityFailure is wrapped as an invalid-envelope IntegrityFailure.
 */
#include "core/bootstrap/manifest_verifier.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "core/app_core/base64.h"
#include "core/app_core/failures.h"
#include "core/app_core/json.h"

namespace orvanel {
namespace {

constexpr std::size_t kPublicKeyBytes = 32;

// An empty id, bad base64url, or a length other than 32 bytes is refused before OpenSSL is asked.
// The key is freed by the shared pointer's deleter.
std::shared_ptr<EVP_PKEY> publicKeyFrom(const std::string& keyId, const std::string& encoded) {
    if (keyId.empty()) raiseIntegrity(integrity::kPublicKeyInvalid);
    const auto raw = decodeBase64(encoded, Base64Alphabet::url);
    if (!raw)
        raiseIntegrity(integrity::kPublicKeyInvalid, OpaqueCause{"FormatException", "invalid base64url"});
    if (raw->size() != kPublicKeyBytes) raiseIntegrity(integrity::kPublicKeyInvalid);
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw->data()), raw->size());
    if (key == nullptr) {
        // Clearing the OpenSSL error queue keeps a refused key from leaving a stale error for
        // later OpenSSL calls on this thread.
        ERR_clear_error();
        raiseIntegrity(integrity::kPublicKeyInvalid);
    }
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

bool signatureMatches(EVP_PKEY* key, std::string_view message, std::string_view signature) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, so the digest and engine arguments are null and the
    // one-shot EVP_DigestVerify covers the whole message.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) != 1) {
        ERR_clear_error();
        // A context failure is a runtime_error, which verify reports as an invalid envelope rather
        // than a signature mismatch.
        throw std::runtime_error("Ed25519 verification could not start");
    }
    const int result = EVP_DigestVerify(
        context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
        reinterpret_cast<const unsigned char*>(message.data()), message.size());
    ERR_clear_error();
    // Only 1 counts as a match; 0 and negative error results both give false.
    return result == 1;
}

const std::string& textMember(const Json& envelope, const char* name) {
    const auto found = envelope.find(name);
    // A missing or non-string member throws invalid_argument, which verify reports as an invalid
    // envelope.
    if (found == envelope.end() || !found->is_string()) {
        throw std::invalid_argument(std::string("envelope member is not text: ") + name);
    }
    return found->get_ref<const std::string&>();
}

}  // namespace

ManifestVerifier::ManifestVerifier(std::map<std::string, std::shared_ptr<EVP_PKEY>> keys, std::string brandId)
    : _trustedKeys(std::move(keys)), _brandId(std::move(brandId)) {}

ManifestVerifier ManifestVerifier::fromKeyMap(const ManifestKeyMap& keys, std::string brandId) {
    std::map<std::string, std::shared_ptr<EVP_PKEY>> trusted;
    // Every key is decoded here, so one invalid key fails the whole construction.
    for (const auto& [keyId, encoded] : keys) trusted.emplace(keyId, publicKeyFrom(keyId, encoded));
    // An empty map is refused, so a verifier always holds at least one trusted key.
    if (trusted.empty()) raiseIntegrity(integrity::kPublicKeysRequired);
    return ManifestVerifier(std::move(trusted), std::move(brandId));
}

ManifestVerifier ManifestVerifier::fromBrand(const BrandConfig& brand) {
    return fromKeyMap(brand.manifestPublicKeys(), brand.brandId());
}

BootstrapManifest ManifestVerifier::verify(std::string_view envelopeText, std::optional<std::int64_t> floor,
                                           Instant now) const {
    try {
        return _verify(envelopeText, floor, now);
    } catch (const IntegrityFailure&) {
        throw;
    } catch (...) {
        raiseIntegrity(integrity::kEnvelopeInvalid, causeFromException(std::current_exception()));
    }
}

BootstrapManifest ManifestVerifier::_verify(std::string_view envelopeText, std::optional<std::int64_t> floor,
                                            Instant now) const {
    const auto envelope = parseJson(envelopeText);
    if (!envelope || !envelope->is_object()) throw std::invalid_argument("envelope is not a JSON object");
    const std::string& keyId = textMember(*envelope, "key_id");
    const std::string& payloadText = textMember(*envelope, "payload");
    const std::string& signatureText = textMember(*envelope, "signature");

    // An unknown key id is refused before any decoding is done.
    const auto key = _trustedKeys.find(keyId);
    if (key == _trustedKeys.end()) raiseIntegrity(integrity::kSigningKeyUnknown);

    const auto payload = decodeBase64(payloadText, Base64Alphabet::url);
    if (!payload) raiseIntegrity(integrity::kInvalidBase64Url);
    const auto signature = decodeBase64(signatureText, Base64Alphabet::url);
    if (!signature) raiseIntegrity(integrity::kInvalidBase64Url);

    // Nothing of the payload is read before its signature holds.
    if (!signatureMatches(key->second.get(), *payload, *signature))
        raiseIntegrity(integrity::kSignatureInvalid);

    BootstrapManifest manifest = BootstrapManifest::fromPayload(*payload);
    if (manifest.brandId != _brandId) raiseIntegrity(integrity::kBrandMismatch);
    // Expiry is checked before the floor, so an expired envelope that is also below the floor
    // reports expiry.
    if (manifest.isExpiredAt(now)) raiseIntegrity(integrity::kManifestExpired);
    // An equal sequence passes, and with no floor any sequence passes. Example: with a floor of 7,
    // sequence 6 is rejected and 7 is accepted.
    if (floor && manifest.sequence < *floor) raiseIntegrity(integrity::kRollbackRejected);
    return manifest;
}

}  // namespace orvanel
