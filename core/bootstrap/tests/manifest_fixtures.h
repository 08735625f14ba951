/*
 * Builds signed manifest envelopes and a matching verifier for tests, all tied to one lazily
 * generated signing key. validPayload supplies a payload that passes every check at testNow(), and
 * tests edit its JSON. envelopeFor then signs the compact text under kKeyId, so testVerifier(),
 * which trusts only that key and kBrandId, can check the result.
 */
#pragma once

#include <string>

#include "core/app_core/instant.h"
#include "core/app_core/json.h"
#include "core/bootstrap/manifest_verifier.h"
#include "core/bootstrap/signing/envelope_signer.h"

namespace orvanel::fixtures {

inline constexpr const char* kKeyId = "test-key";
inline constexpr const char* kBrandId = "orvanel";

inline Instant at(const char* iso) {
    // The parse result is dereferenced unchecked, so callers pass only fixed instants that parse.
    return *parseIso8601(iso);
}

// Inside the validity of every payload built below.
inline Instant testNow() {
    return at("2030-06-01T00:00:00Z");
}

// The key the tests trust; made once per run.
inline const ManifestSigningKey& trustedKey() {
    static const ManifestSigningKey key = ManifestSigningKey::generate();
    return key;
}

inline ManifestVerifier testVerifier() {
    // The verifier and every envelope built here share trustedKey(), so they match unless a test
    // alters the bytes or signs with another key.
    return ManifestVerifier::fromKeyMap({{kKeyId, trustedKey().publicKeyBase64Url()}}, kBrandId);
}

inline OrderedJson endpointJson(const std::string& id, std::int64_t priority,
                                const std::string& realm = "realm-a") {
    OrderedJson endpoint = OrderedJson::object();
    endpoint["id"] = id;
    endpoint["base_url"] = "https://" + id + ".example/";
    endpoint["priority"] = priority;
    endpoint["auth_realm"] = realm;
    return endpoint;
}

// A valid payload: sequence 7, valid through 2030, two endpoints.
inline OrderedJson validPayload(std::int64_t sequence = 7) {
    OrderedJson payload = OrderedJson::object();
    payload["schema_version"] = 1;
    payload["sequence"] = sequence;
    payload["brand_id"] = kBrandId;
    payload["issued_at"] = "2030-01-01T00:00:00.000Z";
    payload["soft_expires_at"] = "2030-01-08T00:00:00.000Z";
    payload["hard_expires_at"] = "2031-01-01T00:00:00.000Z";
    payload["minimum_client_version"] = "0.1.0";
    payload["endpoints"] = OrderedJson::array({endpointJson("alpha", 10), endpointJson("beta", 20)});
    return payload;
}

inline std::string envelopeFor(const OrderedJson& payload, EnvelopePadding padding = EnvelopePadding::none) {
    return signEnvelope(trustedKey(), kKeyId, toCompactJson(payload), padding);
}

inline std::string envelopeWithSequence(std::int64_t sequence) {
    return envelopeFor(validPayload(sequence));
}

}  // namespace orvanel::fixtures
