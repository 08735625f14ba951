/*
 * Converts the control-plane state to and from its stored JSON and merges changes into it.
 * readState checks each member on the way in. A value of the right kind that breaks a rule raises
 * an IntegrityFailure naming that check. Malformed input throws std::invalid_argument, which
 * fromJson turns into an unparsable-state IntegrityFailure. toJson writes every member, with
 * absent ones as null, and readState reads a null back as absent.
 */
#include "core/bootstrap/control_plane_state.h"

#include <stdexcept>

#include "core/app_core/failures.h"
#include "core/app_core/json.h"
#include "core/app_core/uri.h"
#include "core/bootstrap/json_members.h"

namespace orvanel {
namespace {

using json_members::given;

// An empty optional becomes JSON null, which given treats as absent when the state is read back.
template <class T>
OrderedJson orNull(const std::optional<T>& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// An absent or null member gives nothing. A non-string or empty string raises the named integrity
// failure instead of being dropped.
std::optional<std::string> nonEmptyText(const Json& object, const char* name, std::string_view failure) {
    const Json* value = given(object, name);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string() || value->get_ref<const std::string&>().empty()) raiseIntegrity(failure);
    return value->get<std::string>();
}

ControlPlaneState readState(std::string_view text) {
    const auto json = parseJson(text);
    if (!json || !json->is_object()) throw std::invalid_argument("state is not a JSON object");

    const Json* version = given(*json, "schema_version");
    // A version that is missing, not an integer, or not exactly 1 is refused before any other
    // member is read.
    if (version == nullptr || jsonInt64(*version) != 1) raiseIntegrity(integrity::kStateVersionInvalid);

    ControlPlaneState state;
    if (const Json* sequence = given(*json, "last_accepted_sequence")) {
        const auto value = jsonInt64(*sequence);
        // A negative or non-integer sequence is an integrity failure; 0 is accepted.
        if (!value || *value < 0) raiseIntegrity(integrity::kStateSequenceInvalid);
        state.lastAcceptedSequence = *value;
    }
    if (const Json* seed = given(*json, "last_known_good_seed")) {
        // A non-string or unparsable seed counts as malformed input. A URI that parses but is not
        // https with an authority is an integrity failure.
        if (!seed->is_string()) throw std::invalid_argument("seed is not text");
        const auto uri = parseUri(seed->get_ref<const std::string&>());
        if (!uri) throw std::invalid_argument("seed is not a URI");
        if (uri->scheme != "https" || !uri->hasAuthority) raiseIntegrity(integrity::kStateSeedInvalid);
        state.lastKnownGoodSeed = seed->get<std::string>();
    }
    state.lastKnownGoodEndpointId =
        nonEmptyText(*json, "last_known_good_endpoint_id", integrity::kStateEndpointInvalid);
    state.cachedEnvelopeJson = nonEmptyText(*json, "cached_envelope", integrity::kCachedEnvelopeInvalid);
    return state;
}

}  // namespace

// Each present change replaces its field and absent ones keep the old value, so a field can be set
// here but never cleared.
ControlPlaneState ControlPlaneState::copyWith(const Changes& changes) const {
    ControlPlaneState next = *this;
    if (changes.cachedEnvelopeJson) next.cachedEnvelopeJson = changes.cachedEnvelopeJson;
    if (changes.lastAcceptedSequence) next.lastAcceptedSequence = changes.lastAcceptedSequence;
    if (changes.lastKnownGoodSeed) next.lastKnownGoodSeed = changes.lastKnownGoodSeed;
    if (changes.lastKnownGoodEndpointId) next.lastKnownGoodEndpointId = changes.lastKnownGoodEndpointId;
    return next;
}

ControlPlaneState ControlPlaneState::withAcceptedManifest(std::string envelopeJson, std::int64_t sequence,
                                                          std::string seed) const {
    // An equal sequence is not lower, so it replaces the envelope and seed. Example: with 7
    // stored, an incoming 5 returns the state unchanged, while 7 or 9 is recorded.
    if (lastAcceptedSequence && sequence < *lastAcceptedSequence) return *this;
    return copyWith({.cachedEnvelopeJson = std::move(envelopeJson),
                     .lastAcceptedSequence = sequence,
                     .lastKnownGoodSeed = std::move(seed)});
}

std::string ControlPlaneState::toJson() const {
    OrderedJson json = OrderedJson::object();
    // The version is always written as 1, the only value readState accepts.
    json["schema_version"] = 1;
    json["cached_envelope"] = orNull(cachedEnvelopeJson);
    json["last_accepted_sequence"] = orNull(lastAcceptedSequence);
    json["last_known_good_seed"] = orNull(lastKnownGoodSeed);
    json["last_known_good_endpoint_id"] = orNull(lastKnownGoodEndpointId);
    return toCompactJson(json);
}

ControlPlaneState ControlPlaneState::fromJson(std::string_view text) {
    try {
        return readState(text);
    } catch (const IntegrityFailure&) {
        throw;
    } catch (...) {
        raiseIntegrity(integrity::kStateUnparsable, causeFromException(std::current_exception()));
    }
}

}  // namespace orvanel
