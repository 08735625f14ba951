#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel {

// What remote resolutions and sign-ins taught, kept between runs. Every field may be
// absent; the empty state has none.
struct ControlPlaneState {
    std::optional<std::string> cachedEnvelopeJson;       // the last envelope accepted from a seed, as fetched
    std::optional<std::int64_t> lastAcceptedSequence;    // its sequence: the rollback floor (>= 0)
    std::optional<std::string> lastKnownGoodSeed;        // the seed that delivered it
    std::optional<std::string> lastKnownGoodEndpointId;  // the endpoint of the last completed sign-in

    // The fields to replace; an absent one keeps its old value (copyWith cannot clear).
    struct Changes {
        std::optional<std::string> cachedEnvelopeJson;
        std::optional<std::int64_t> lastAcceptedSequence;
        std::optional<std::string> lastKnownGoodSeed;
        std::optional<std::string> lastKnownGoodEndpointId;
    };
    ControlPlaneState copyWith(const Changes& changes) const;

    // Records a manifest accepted from a seed unless this state already holds a higher
    // sequence: whatever order overlapping resolutions finish in, the floor never drops
    // and the cached envelope is the one of the highest sequence.
    ControlPlaneState withAcceptedManifest(std::string envelopeJson, std::int64_t sequence,
                                           std::string seed) const;

    // Compact JSON, members in a fixed order, absent values as null:
    // {"schema_version":1,"cached_envelope":..,"last_accepted_sequence":..,
    //  "last_known_good_seed":..,"last_known_good_endpoint_id":..}
    std::string toJson() const;

    // Throws IntegrityFailure naming the first failed check, or "Control plane state cannot
    // be parsed." for malformed text.
    static ControlPlaneState fromJson(std::string_view text);

    friend bool operator==(const ControlPlaneState&, const ControlPlaneState&) = default;
};

}  // namespace orvanel
