/*
 * Tests ControlPlaneState: its exact JSON form and round trip, copyWith, how withAcceptedManifest
 * treats the sequence floor, and which integrity message fromJson gives for each malformed input.
 * The expected strings fix the member order, the explicit nulls for absent fields and the escaping
 * of the embedded envelope, so any change to the stored format fails here.
 */
#include "core/bootstrap/control_plane_state.h"

#include <gtest/gtest.h>

#include "core/app_core/failures.h"

namespace orvanel {
namespace {

TEST(ControlPlaneStateTest, JsonRoundTrip) {
    // A default state has every field absent, and the JSON writes each of them as an explicit
    // null.
    const ControlPlaneState empty;
    EXPECT_EQ(empty.toJson(), R"({"schema_version":1,"cached_envelope":null,"last_accepted_sequence":null,)"
                              R"("last_known_good_seed":null,"last_known_good_endpoint_id":null})");
    EXPECT_EQ(ControlPlaneState::fromJson(empty.toJson()), empty);

    // The positional fields are, in order: cached envelope, last accepted sequence, last known
    // good seed and endpoint id.
    const ControlPlaneState full{R"({"key_id":"k","payload":"p","signature":"s"})", 42,
                                 "https://seed.example/m?x=1", "alpha"};
    // The envelope is stored as a JSON string, so its quotes are escaped instead of nested as an
    // object.
    EXPECT_EQ(
        full.toJson(),
        R"({"schema_version":1,"cached_envelope":"{\"key_id\":\"k\",\"payload\":\"p\",\"signature\":\"s\"}",)"
        R"("last_accepted_sequence":42,"last_known_good_seed":"https://seed.example/m?x=1",)"
        R"("last_known_good_endpoint_id":"alpha"})");
    EXPECT_EQ(ControlPlaneState::fromJson(full.toJson()), full);

    // Absent members read as absent; unknown ones are ignored.
    EXPECT_EQ(ControlPlaneState::fromJson(R"({"schema_version":1,"later":true})"), empty);
}

TEST(ControlPlaneStateTest, CopyWithKeepsWhatIsNotGiven) {
    const ControlPlaneState state{"envelope", 3, "https://seed.example/", "alpha"};
    // The designated initializer sets only the endpoint id; the other three fields keep their
    // values.
    const ControlPlaneState changed = state.copyWith({.lastKnownGoodEndpointId = "beta"});
    EXPECT_EQ(changed, (ControlPlaneState{"envelope", 3, "https://seed.example/", "beta"}));
}

TEST(ControlPlaneStateTest, AcceptedManifestNeverLowersTheFloor) {
    const ControlPlaneState stored{"seven", 7, "https://a.example/", "alpha"};
    // Sequence 5 is below the stored 7, so the whole state comes back unchanged, including
    // envelope and seed.
    EXPECT_EQ(stored.withAcceptedManifest("five", 5, "https://b.example/"), stored);
    // An equal sequence replaces the envelope and the seed but keeps the endpoint id.
    EXPECT_EQ(stored.withAcceptedManifest("seven again", 7, "https://b.example/"),
              (ControlPlaneState{"seven again", 7, "https://b.example/", "alpha"}));
    // With no floor yet, even sequence 0 is accepted, and the endpoint id stays absent.
    EXPECT_EQ(ControlPlaneState{}.withAcceptedManifest("zero", 0, "https://a.example/"),
              (ControlPlaneState{"zero", 0, "https://a.example/", std::nullopt}));
}

TEST(ControlPlaneStateTest, FromJsonRefusals) {
    struct Case {
        const char* text;
        std::string_view message;
    };
    // Short names for the expected integrity messages.
    const auto version = integrity::kStateVersionInvalid;
    const auto sequence = integrity::kStateSequenceInvalid;
    const auto seed = integrity::kStateSeedInvalid;
    const auto endpoint = integrity::kStateEndpointInvalid;
    const auto envelope = integrity::kCachedEnvelopeInvalid;
    const auto unparsable = integrity::kStateUnparsable;
    // Non-JSON and non-object JSON are unparsable, and a missing, other-valued, float or string
    // schema_version is a version error. A seed of the wrong type, or one that fails URL parsing,
    // is unparsable, while a well-formed non-https or scheme-less seed is a seed error. The
    // sequence must be a non-negative integer, the endpoint id a non-empty string, and the
    // envelope a non-empty string.
    const std::vector<Case> cases = {
        {"", unparsable},
        {"{", unparsable},
        {"[]", unparsable},
        {"null", unparsable},
        {R"({})", version},
        {R"({"schema_version":2})", version},
        {R"({"schema_version":1.0})", version},
        {R"({"schema_version":"1"})", version},
        {R"({"schema_version":1,"last_accepted_sequence":-1})", sequence},
        {R"({"schema_version":1,"last_accepted_sequence":1.5})", sequence},
        {R"({"schema_version":1,"last_accepted_sequence":"1"})", sequence},
        {R"({"schema_version":1,"last_known_good_seed":"http://seed.example/"})", seed},
        {R"({"schema_version":1,"last_known_good_seed":"seed.example"})", seed},
        {R"({"schema_version":1,"last_known_good_seed":7})", unparsable},
        {R"({"schema_version":1,"last_known_good_seed":"https://se ed/"})", unparsable},
        {R"({"schema_version":1,"last_known_good_endpoint_id":""})", endpoint},
        {R"({"schema_version":1,"last_known_good_endpoint_id":5})", endpoint},
        {R"({"schema_version":1,"cached_envelope":""})", envelope},
        {R"({"schema_version":1,"cached_envelope":{}})", envelope},
        // Checked in order: the sequence before the seed, the seed before the endpoint id.
        {R"({"schema_version":1,"last_accepted_sequence":-1,"last_known_good_seed":"http://x/"})", sequence},
        {R"({"schema_version":1,"last_known_good_seed":"http://x/","last_known_good_endpoint_id":""})", seed},
        {R"({"schema_version":1,"last_known_good_endpoint_id":"","cached_envelope":""})", endpoint},
    };
    // Each case must throw IntegrityFailure; any other exception type escapes and fails the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ControlPlaneState::fromJson(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const IntegrityFailure& failure) {
            // Comparing the message tells the refusals apart, since they all throw the same type.
            EXPECT_EQ(failure.message(), c.message);
        }
    }
}

}  // namespace
}  // namespace orvanel
