// Seed manifests: signed envelopes of the endpoint list, as a configuration host serves
// them, in every shape the client must tell apart. GET /seed/<variant>:
//   valid        the configured manifest, valid from an hour ago for a year
//   expired      the same, whose hard expiry passed a minute ago
//   wrong-brand  signed correctly, for brand "another-brand"
//   wrong-key    under the configured key id, signed with a key nobody trusts
//   rolled-back  one sequence below the configured one (not below 0)
//   garbage      200 with a body that is no envelope
// Settings (configuration member "manifest"):
//   {"key_id": "...", "private_key_pem": "<Ed25519 PKCS#8 PEM>", "brand_id": "orvanel",
//    "sequence": 1, "endpoints": [{"id", "base_url", "priority", "auth_realm"}, ...]}
// Without "endpoints" the manifest lists the receiving server itself ("double", realm
// "orvanel-xiaov2b"). Without a key every seed answers 503.
//
// Signing and encoding are written here against OpenSSL and Qt directly rather than taken
// from the client's core: a double that shared the client's code would hide a fault that
// both sides make the same way.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QByteArray>
#include <QDateTime>
#include <memory>
#include <stdexcept>
#include <string>

#include "tools/service_double/route_modules.h"

namespace orvanel::service_double {
namespace {

using Key = std::shared_ptr<EVP_PKEY>;

enum class Variant { valid, expired, wrongBrand, wrongKey, rolledBack, garbage };

Key keyFromPem(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    ERR_clear_error();
    if (key == nullptr) throw std::invalid_argument("manifest: private_key_pem is not a private key");
    return Key(key, EVP_PKEY_free);
}

Key freshKey() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr) throw std::runtime_error("manifest: key generation failed");
    return Key(key, EVP_PKEY_free);
}

std::string sign(const Key& key, const std::string& message) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t length = 64;
    std::string signature(length, '\0');
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
        ERR_clear_error();
        throw std::runtime_error("manifest: signing failed");
    }
    signature.resize(length);
    return signature;
}

std::string base64Url(const std::string& bytes) {
    return QByteArray::fromStdString(bytes)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

std::string instantFromNow(qint64 seconds) {
    return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(Qt::ISODateWithMs).toStdString();
}

Json payloadFor(Variant variant, const Json& settings, const DoubleRequest& request) {
    constexpr qint64 kDay = 86'400;
    const bool expired = variant == Variant::expired;
    std::int64_t sequence = settings.value("sequence", std::int64_t{1});
    if (variant == Variant::rolledBack && sequence > 0) --sequence;

    Json payload = Json::object();
    payload["schema_version"] = 1;
    payload["sequence"] = sequence;
    payload["brand_id"] = variant == Variant::wrongBrand ? std::string("another-brand")
                                                         : settings.value("brand_id", std::string("orvanel"));
    payload["issued_at"] = instantFromNow(expired ? -2 * kDay : -3600);
    payload["soft_expires_at"] = instantFromNow(expired ? -kDay : 7 * kDay);
    payload["hard_expires_at"] = instantFromNow(expired ? -60 : 365 * kDay);
    payload["minimum_client_version"] = "0.1.0";
    if (settings.contains("endpoints")) {
        payload["endpoints"] = settings.at("endpoints");
    } else {
        Json self = Json::object();
        self["id"] = "double";
        self["base_url"] = request.baseUrl + "/";
        self["priority"] = 10;
        self["auth_realm"] = "orvanel-xiaov2b";
        payload["endpoints"] = Json::array({self});
    }
    return payload;
}

DoubleResponse seedAnswer(Variant variant, const Json& settings, const Key& untrustedKey,
                          const DoubleRequest& request) {
    if (!settings.is_object() || !settings.contains("private_key_pem")) {
        return DoubleResponse::json(503, R"({"message":"no manifest is configured"})");
    }
    if (variant == Variant::garbage) return DoubleResponse::json(200, R"({"manifest":"not here"})");
    const Key key = variant == Variant::wrongKey
                        ? untrustedKey
                        : keyFromPem(settings.at("private_key_pem").get<std::string>());
    const std::string payload = payloadFor(variant, settings, request).dump();
    Json envelope = Json::object();
    envelope["key_id"] = settings.value("key_id", std::string("orvanel-manifest-01"));
    envelope["payload"] = base64Url(payload);
    envelope["signature"] = base64Url(sign(key, payload));
    return DoubleResponse::json(200, envelope.dump());
}

void install(RouteTable& routes, DoubleState& state) {
    const Key untrustedKey = freshKey();
    const std::pair<const char*, Variant> variants[] = {
        {"valid", Variant::valid},
        {"expired", Variant::expired},
        {"wrong-brand", Variant::wrongBrand},
        {"wrong-key", Variant::wrongKey},
        {"rolled-back", Variant::rolledBack},
        {"garbage", Variant::garbage},
    };
    for (const auto& [name, variant] : variants) {
        routes.add("GET", std::string("/seed/") + name,
                   [&state, variant = variant, untrustedKey](const DoubleRequest& request) {
                       try {
                           return seedAnswer(variant, state.moduleSettings("manifest"), untrustedKey,
                                             request);
                       } catch (const std::exception& error) {
                           // Malformed settings: say so instead of stopping the double.
                           Json body = Json::object();
                           body["message"] = error.what();
                           return DoubleResponse::json(500, body.dump());
                       }
                   });
    }
}

[[maybe_unused]] const bool registered = registerRouteModule("manifest", &install);

}  // namespace
}  // namespace orvanel::service_double
