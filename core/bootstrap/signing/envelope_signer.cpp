/*
 * Wraps an OpenSSL Ed25519 private key so it can be generated, loaded from PEM, exported and used
 * to sign, and builds the signed JSON envelope from it. The key sits in a shared_ptr with
 * EVP_PKEY_free as its deleter, so copies of a ManifestSigningKey share one key. signEnvelope
 * signs the raw payload bytes and then base64url-encodes both the payload and the signature, so a
 * verifier must decode the payload before it checks the signature. OpenSSL failures become C++
 * exceptions, and the OpenSSL error queue is cleared first.
 */
#include "core/bootstrap/signing/envelope_signer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

#include "core/app_core/base64.h"
#include "core/app_core/json.h"

namespace orvanel {
namespace {

// Clears the thread's OpenSSL error queue so that a later, unrelated OpenSSL call does not see
// stale entries from this failure.
[[noreturn]] void fail(const char* what) {
    ERR_clear_error();
    throw std::runtime_error(what);
}

std::string base64Url(std::string_view bytes, EnvelopePadding padding) {
    std::string text = encodeBase64(bytes, Base64Alphabet::url);
    // Pads to a multiple of four: 43 characters get (4 - 3) % 4 = 1 '=', and 44 get none, because
    // the outer % 4 turns a full 4 into 0.
    if (padding == EnvelopePadding::padded) text.append((4 - text.size() % 4) % 4, '=');
    return text;
}

}  // namespace

ManifestSigningKey::ManifestSigningKey(std::shared_ptr<EVP_PKEY> key) : _key(std::move(key)) {}

ManifestSigningKey ManifestSigningKey::generate() {
    // EVP_PKEY_Q_keygen returns a new key that the caller owns, or null on failure; it is handed
    // to a shared_ptr at once below.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr) fail("Ed25519 key generation failed");
    return ManifestSigningKey(std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free));
}

ManifestSigningKey ManifestSigningKey::fromPem(std::string_view pem) {
    // BIO_new_mem_buf reads the PEM text in place, so `pem` must stay alive until
    // PEM_read_bio_PrivateKey returns.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    // Cleared whether or not parsing succeeded, so a failed parse leaves no queued OpenSSL errors
    // behind the invalid_argument.
    ERR_clear_error();
    if (key == nullptr) throw std::invalid_argument("not a PEM private key");
    // The key is owned before the type check, so it is freed when the non-Ed25519 branch throws.
    std::shared_ptr<EVP_PKEY> owned(key, EVP_PKEY_free);
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) throw std::invalid_argument("not an Ed25519 key");
    return ManifestSigningKey(std::move(owned));
}

std::string ManifestSigningKey::publicKeyBase64Url() const {
    // An Ed25519 public key is 32 bytes; OpenSSL writes the real length back into `length`, and
    // the string is trimmed to that length.
    std::string raw(32, '\0');
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1) {
        fail("the public key cannot be read");
    }
    raw.resize(length);
    return encodeBase64(raw, Base64Alphabet::url);
}

std::string ManifestSigningKey::privateKeyPem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), _key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        fail("the private key cannot be written");
    }
    char* data = nullptr;
    // BIO_get_mem_data points `data` at the BIO's own buffer; the string copies it before the BIO
    // is freed at scope end.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string ManifestSigningKey::sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 signs the whole message in one pass, so no digest is named and the one-shot
    // EVP_DigestSign is used instead of Update and Final calls.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, _key.get()) != 1) {
        fail("Ed25519 signing could not start");
    }
    // An Ed25519 signature is 64 bytes; the length OpenSSL reports is applied afterwards.
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
        fail("Ed25519 signing failed");
    }
    signature.resize(length);
    return signature;
}

std::string signEnvelope(const ManifestSigningKey& key, std::string_view keyId, std::string_view payloadBytes,
                         EnvelopePadding padding) {
    // OrderedJson keeps insertion order, so the compact text always lists key_id, payload and
    // signature in that order.
    OrderedJson envelope = OrderedJson::object();
    envelope["key_id"] = std::string(keyId);
    envelope["payload"] = base64Url(payloadBytes, padding);
    // The signature covers the raw payload bytes, not their base64url text.
    envelope["signature"] = base64Url(key.sign(payloadBytes), padding);
    return toCompactJson(envelope);
}

}  // namespace orvanel
