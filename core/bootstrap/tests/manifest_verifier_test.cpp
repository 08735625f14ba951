/*
 * Checks ManifestVerifier against table-driven cases: each case builds an envelope text, runs
 * verify through outcome(), and compares the IntegrityFailure message, with "" meaning acceptance.
 * The tables fix which failure wins when several apply, so the order of checks inside verify is
 * part of what is tested. Envelopes come from the fixtures' trusted key. envelopeText and
 * signedRaw assemble raw envelopes so a test can sign arbitrary bytes or supply malformed fields.
 */
#include "core/bootstrap/manifest_verifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/app_core/base64.h"
#include "core/app_core/failures.h"
#include "core/bootstrap/tests/manifest_fixtures.h"
#include "core/brand_config/product_brand.h"

namespace orvanel {
namespace {

using namespace fixtures;

// The failure message of `verify`, or "" when it accepts.
std::string outcome(const std::string& envelope, std::optional<std::int64_t> floor = std::nullopt,
                    Instant now = testNow()) {
    try {
        // Only IntegrityFailure is caught; any other exception escapes and fails the test.
        testVerifier().verify(envelope, floor, now);
        return "";
    } catch (const IntegrityFailure& failure) {
        return failure.message();
    }
}

std::string envelopeText(const std::string& keyId, const std::string& payload, const std::string& signature) {
    OrderedJson envelope = OrderedJson::object();
    envelope["key_id"] = keyId;
    envelope["payload"] = payload;
    envelope["signature"] = signature;
    return toCompactJson(envelope);
}

std::string b64(std::string_view bytes) {
    return encodeBase64(bytes, Base64Alphabet::url);
}

std::string signedRaw(const std::string& payloadBytes) {
    // Signs exactly the bytes given, even ones no payload builder would produce, so the checks
    // after the signature can be reached with malformed payloads.
    return envelopeText(kKeyId, b64(payloadBytes), b64(trustedKey().sign(payloadBytes)));
}

TEST(ManifestVerifierTest, EnvelopeTable) {
    const std::string payload = toCompactJson(validPayload());
    const std::string signature = trustedKey().sign(payload);
    const auto otherKey = ManifestSigningKey::generate();
    OrderedJson otherBrand = validPayload();
    otherBrand["brand_id"] = "another";
    const std::string otherBrandBytes = toCompactJson(otherBrand);

    struct Case {
        const char* name;
        std::string envelope;
        std::string message;
    };
    // Read top to bottom, the expected messages fix the check order: envelope shape, key id,
    // base64url, signature, then payload parsing and brand. "unknown key" has an undecodable
    // payload and signature yet reports the key. "garbage payload" carries a signature over other
    // bytes, so the signature fails first. "payload length 4n+1" uses five characters, a length no
    // byte count encodes to. "short signature" drops one of 64 bytes. "further members ignored"
    // removes the envelope's opening brace and prepends an extra member.
    const std::vector<Case> cases = {
        {"unpadded", envelopeFor(validPayload()), ""},
        {"padded", envelopeFor(validPayload(), EnvelopePadding::padded), ""},
        {"further members ignored", R"({"extra":1,)" + envelopeFor(validPayload()).substr(1), ""},
        {"not JSON", "{", std::string(integrity::kEnvelopeInvalid)},
        {"not an object", "[]", std::string(integrity::kEnvelopeInvalid)},
        {"key id not text", R"({"key_id":1,"payload":"e30","signature":"AA"})",
         std::string(integrity::kEnvelopeInvalid)},
        {"signature missing", R"({"key_id":"test-key","payload":"e30"})",
         std::string(integrity::kEnvelopeInvalid)},
        {"unknown key before base64url", envelopeText("other", "*", "*"),
         std::string(integrity::kSigningKeyUnknown)},
        {"payload not base64url", envelopeText(kKeyId, "e30+", b64(signature)),
         std::string(integrity::kInvalidBase64Url)},
        {"payload length 4n+1", envelopeText(kKeyId, "AAAAA", b64(signature)),
         std::string(integrity::kInvalidBase64Url)},
        {"signature not base64url", envelopeText(kKeyId, b64(payload), "a/b="),
         std::string(integrity::kInvalidBase64Url)},
        {"signed by an untrusted key", envelopeText(kKeyId, b64(payload), b64(otherKey.sign(payload))),
         std::string(integrity::kSignatureInvalid)},
        {"signature of other bytes", envelopeText(kKeyId, b64(payload + " "), b64(signature)),
         std::string(integrity::kSignatureInvalid)},
        {"short signature", envelopeText(kKeyId, b64(payload), b64(signature.substr(0, 63))),
         std::string(integrity::kSignatureInvalid)},
        {"garbage payload checked after the signature", envelopeText(kKeyId, b64("not json"), b64(signature)),
         std::string(integrity::kSignatureInvalid)},
        {"other brand, bad signature", envelopeText(kKeyId, b64(otherBrandBytes), b64(signature)),
         std::string(integrity::kSignatureInvalid)},
        {"other brand, signed", signedRaw(otherBrandBytes), std::string(integrity::kBrandMismatch)},
        {"payload not UTF-8", signedRaw("{\"brand_id\":\"\xff\"}"),
         std::string(integrity::kPayloadUnparsable)},
        {"payload not an object", signedRaw("[1]"), std::string(integrity::kPayloadUnparsable)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh verifier from outcome(), so no case depends on another.
        EXPECT_EQ(outcome(c.envelope), c.message);
    }
}

TEST(ManifestVerifierTest, ExpiryAndRollbackEdges) {
    const Instant hard = at("2031-01-01T00:00:00Z");
    const std::string envelope = envelopeWithSequence(7);
    // Hard expiry is exclusive: one microsecond before it is accepted, and the instant itself is
    // expired.
    EXPECT_EQ(outcome(envelope, std::nullopt, hard - std::chrono::microseconds(1)), "");
    EXPECT_EQ(outcome(envelope, std::nullopt, hard), integrity::kManifestExpired);
    // The floor is inclusive: a floor equal to the sequence passes, 8 against sequence 7 is a
    // rollback, and 0 adds no restriction.
    EXPECT_EQ(outcome(envelope, 7), "");
    EXPECT_EQ(outcome(envelope, 8), integrity::kRollbackRejected);
    EXPECT_EQ(outcome(envelope, 0), "");
    // Expiry is checked before the floor, the brand before both.
    EXPECT_EQ(outcome(envelope, 8, hard), integrity::kManifestExpired);
    // Signed by the trusted key, so the signature passes and the brand check is reached.
    OrderedJson otherBrand = validPayload();
    otherBrand["brand_id"] = "another";
    EXPECT_EQ(outcome(envelopeFor(otherBrand), 8, hard), integrity::kBrandMismatch);
}

// The expected messages separate two classes. A member of the wrong JSON type, or an unparsable
// instant or URL, gives kPayloadUnparsable. A well-typed but out-of-range or missing value gives
// kPayloadInvalid, with kEndpointInvalid for bad endpoint values. Absence is not uniform: a
// missing schema_version, sequence or endpoints is invalid, a missing issued_at is unparsable, and
// a missing minimum_client_version is accepted.
TEST(ManifestVerifierTest, PayloadTable) {
    using Change = std::function<void(OrderedJson&)>;
    struct Case {
        const char* name;
        Change change;
        std::string_view message;
    };
    const std::string_view ok = "";
    const auto invalid = integrity::kPayloadInvalid;
    const auto unparsable = integrity::kPayloadUnparsable;
    const auto badEndpoint = integrity::kEndpointInvalid;
    // In "issued equals soft equals hard", the chained assignment copies the hard expiry into both
    // other members. That time is later than testNow() and is still accepted, so an issue time in
    // the future is not rejected. The sequence case uses the largest unsigned 64-bit value, which
    // has no int64 form. "endpoint check before the manifest check" breaks both schema_version and
    // a priority, and the endpoint error wins.
    const std::vector<Case> cases = {
        {"unknown members ignored",
         [](auto& p) {
             p["later"] = {1, 2};
         },
         ok},
        {"minimum client version any text", [](auto& p) { p["minimum_client_version"] = "anything"; }, ok},
        {"minimum client version absent", [](auto& p) { p.erase("minimum_client_version"); }, ok},
        {"offset instants", [](auto& p) { p["issued_at"] = "2030-01-01T02:00:00+02:00"; }, ok},
        {"issued equals soft equals hard",
         [](auto& p) { p["issued_at"] = p["soft_expires_at"] = p["hard_expires_at"]; }, ok},
        {"schema version 2", [](auto& p) { p["schema_version"] = 2; }, invalid},
        {"schema version absent", [](auto& p) { p.erase("schema_version"); }, invalid},
        {"schema version 1.0", [](auto& p) { p["schema_version"] = 1.0; }, unparsable},
        {"schema version \"1\"", [](auto& p) { p["schema_version"] = "1"; }, unparsable},
        {"sequence negative", [](auto& p) { p["sequence"] = -1; }, invalid},
        {"sequence absent", [](auto& p) { p.erase("sequence"); }, invalid},
        {"sequence 7.0", [](auto& p) { p["sequence"] = 7.0; }, unparsable},
        {"sequence above int64", [](auto& p) { p["sequence"] = 18446744073709551615ULL; }, unparsable},
        {"brand id empty", [](auto& p) { p["brand_id"] = ""; }, invalid},
        {"brand id not text", [](auto& p) { p["brand_id"] = 1; }, unparsable},
        {"no endpoints", [](auto& p) { p["endpoints"] = OrderedJson::array(); }, invalid},
        {"endpoints absent", [](auto& p) { p.erase("endpoints"); }, invalid},
        {"endpoints not a list", [](auto& p) { p["endpoints"] = OrderedJson::object(); }, unparsable},
        {"endpoint not an object", [](auto& p) { p["endpoints"].push_back("x"); }, unparsable},
        {"soft before issued", [](auto& p) { p["soft_expires_at"] = "2029-12-31T23:59:59Z"; }, invalid},
        {"hard before soft", [](auto& p) { p["hard_expires_at"] = "2030-01-07T00:00:00Z"; }, invalid},
        {"duplicate endpoint ids", [](auto& p) { p["endpoints"][1]["id"] = "alpha"; }, invalid},
        {"issued absent", [](auto& p) { p.erase("issued_at"); }, unparsable},
        {"hard not text", [](auto& p) { p["hard_expires_at"] = 1924992000; }, unparsable},
        {"instant without offset", [](auto& p) { p["issued_at"] = "2030-01-01T00:00:00"; }, unparsable},
        {"minimum client version a number", [](auto& p) { p["minimum_client_version"] = 2; }, unparsable},
        {"endpoint priority absent", [](auto& p) { p["endpoints"][0].erase("priority"); }, badEndpoint},
        {"endpoint priority negative", [](auto& p) { p["endpoints"][0]["priority"] = -1; }, badEndpoint},
        {"endpoint priority 1.0", [](auto& p) { p["endpoints"][0]["priority"] = 1.0; }, unparsable},
        {"endpoint with query", [](auto& p) { p["endpoints"][0]["base_url"] = "https://a.example/?x=1"; },
         badEndpoint},
        {"endpoint with fragment", [](auto& p) { p["endpoints"][0]["base_url"] = "https://a.example/#x"; },
         badEndpoint},
        {"endpoint over http", [](auto& p) { p["endpoints"][0]["base_url"] = "http://a.example/"; },
         badEndpoint},
        {"endpoint with user-info", [](auto& p) { p["endpoints"][0]["base_url"] = "https://u@a.example/"; },
         badEndpoint},
        {"endpoint base url absent", [](auto& p) { p["endpoints"][0].erase("base_url"); }, badEndpoint},
        {"endpoint base url malformed", [](auto& p) { p["endpoints"][0]["base_url"] = "https://a b/"; },
         unparsable},
        {"endpoint id empty", [](auto& p) { p["endpoints"][0]["id"] = ""; }, badEndpoint},
        {"endpoint realm absent", [](auto& p) { p["endpoints"][0].erase("auth_realm"); }, badEndpoint},
        {"endpoint hints as lists",
         [](auto& p) {
             // Hint lists are accepted, including an empty one.
             p["endpoints"][0]["ipv4_hints"] = {"192.0.2.1"};
             p["endpoints"][0]["ipv6_hints"] = OrderedJson::array();
         },
         ok},
        {"endpoint hints not a list", [](auto& p) { p["endpoints"][0]["ipv6_hints"] = "::1"; }, unparsable},
        {"endpoint check before the manifest check",
         [](auto& p) {
             p["schema_version"] = 2;
             p["endpoints"][1]["priority"] = -5;
         },
         badEndpoint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OrderedJson payload = validPayload();
        // The change is applied before signing, so the signature covers the edited bytes and the
        // payload checks are reached.
        c.change(payload);
        EXPECT_EQ(outcome(envelopeFor(payload)), c.message);
    }
}

TEST(ManifestVerifierTest, AcceptedManifestIsReadInUtc) {
    OrderedJson payload = validPayload();
    // The +02:00 offset is removed, so 02:00:00.5 local becomes 00:00:00.500 UTC as checked below,
    // keeping the half second.
    payload["issued_at"] = "2030-01-01T02:00:00.5+02:00";
    payload["endpoints"][0]["ipv4_hints"] = {"192.0.2.1"};
    const BootstrapManifest manifest = testVerifier().verify(envelopeFor(payload), std::nullopt, testNow());
    EXPECT_EQ(manifest.schemaVersion, 1);
    EXPECT_EQ(manifest.sequence, 7);
    EXPECT_EQ(manifest.brandId, "orvanel");
    EXPECT_EQ(manifest.issuedAt, at("2030-01-01T00:00:00.500Z"));
    EXPECT_EQ(manifest.hardExpiresAt, at("2031-01-01T00:00:00Z"));
    ASSERT_EQ(manifest.endpoints.size(), 2u);
    // The expected endpoint is built without the hint added above.
    EXPECT_EQ(manifest.endpoints[0], (ApiEndpoint{"alpha", "https://alpha.example/", 10, "realm-a"}));
}

// Each case builds a verifier from a key map. Construction succeeds only when the message is "";
// otherwise it throws with that message. Keys must decode to 32 bytes: the trusted key is 43
// unpadded characters, a trailing "=" is accepted, and 31 or 33 bytes fail. Replacing the 43rd
// character with "+" puts a character outside the URL alphabet. One bad key fails the whole map.
TEST(ManifestVerifierTest, KeyMapTable) {
    const std::string good = trustedKey().publicKeyBase64Url();
    struct Case {
        const char* name;
        ManifestKeyMap keys;
        std::string_view message;
    };
    const std::vector<Case> cases = {
        {"one key", {{"k", good}}, ""},
        {"padded key", {{"k", good + "="}}, ""},
        {"empty map", {}, integrity::kPublicKeysRequired},
        {"empty id", {{"", good}}, integrity::kPublicKeyInvalid},
        {"31 bytes", {{"k", b64(std::string(31, 'x'))}}, integrity::kPublicKeyInvalid},
        {"33 bytes", {{"k", b64(std::string(33, 'x'))}}, integrity::kPublicKeyInvalid},
        {"not base64url", {{"k", good.substr(0, 42) + "+"}}, integrity::kPublicKeyInvalid},
        {"one bad key among good ones", {{"a", good}, {"b", "x"}}, integrity::kPublicKeyInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ManifestVerifier::fromKeyMap(c.keys, "orvanel");
            // Reaching here means construction did not throw, so only an expected "" passes.
            EXPECT_EQ(c.message, "");
        } catch (const IntegrityFailure& failure) {
            EXPECT_EQ(failure.message(), c.message);
        }
    }
}

TEST(ManifestVerifierTest, BuiltInEnvelopeVerifiesWithTheProductKey) {
    const auto verifier = ManifestVerifier::fromBrand(productBrand());
    const std::string envelope(builtInManifestEnvelope());
    // Lies between the built-in manifest's issue time and its hard expiry, which is checked below.
    const Instant now = at("2027-01-01T00:00:00Z");

    const BootstrapManifest manifest = verifier.verify(envelope, std::nullopt, now);
    EXPECT_EQ(manifest.sequence, 0);
    EXPECT_EQ(manifest.hardExpiresAt, at("2027-11-20T10:00:18.744Z"));
    ASSERT_EQ(manifest.endpoints.size(), 1u);
    EXPECT_EQ(manifest.endpoints[0],
              (ApiEndpoint{"orvanel-primary", "https://orvanel.app/", 10, "orvanel-xiaov2b"}));

    // The envelope is compact with its members in order, payload and signature unpadded.
    const std::string payloadText = parseJson(envelope)->at("payload").get<std::string>();
    // rfind at position 0 tests whether the envelope starts with this prefix, so the members must
    // be key_id, payload, signature in that order with no spaces.
    EXPECT_EQ(envelope.rfind(
                  R"({"key_id":"orvanel-manifest-01","payload":")" + payloadText + R"(","signature":")", 0),
              0u);
    // No space, newline or "=" anywhere rules out pretty printing and base64 padding.
    EXPECT_EQ(envelope.find_first_of(" \n="), std::string::npos);

    // The payload is the compact text, members in the documented order.
    const auto payload = decodeBase64(payloadText, Base64Alphabet::url);
    EXPECT_EQ(
        *payload,
        R"({"schema_version":1,"sequence":0,"brand_id":"orvanel","issued_at":"2026-11-20T10:00:18.744Z",)"
        R"("soft_expires_at":"2026-11-27T10:00:18.744Z","hard_expires_at":"2027-11-20T10:00:18.744Z",)"
        R"("minimum_client_version":"0.1.0","endpoints":[{"id":"orvanel-primary",)"
        R"("base_url":"https://orvanel.app/","priority":10,"auth_realm":"orvanel-xiaov2b"}]})");
    // A 64-byte signature encodes to 86 unpadded characters: 63 bytes give 84, and the last byte
    // adds 2.
    EXPECT_EQ(parseJson(envelope)->at("signature").get<std::string>().size(), 86u);

    // Floor 1 exceeds sequence 0, so this is a rollback; the next call uses the exact hard expiry,
    // which already counts as expired.
    EXPECT_THROW(verifier.verify(envelope, 1, now), IntegrityFailure);
    EXPECT_THROW(verifier.verify(envelope, std::nullopt, manifest.hardExpiresAt), IntegrityFailure);
}

}  // namespace
}  // namespace orvanel
