#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/app_core/instant.h"
#include "core/app_core/json.h"
#include "core/app_core/model.h"

namespace orvanel {

// The signed list of panel endpoints, as read from a verified envelope's payload.
struct BootstrapManifest {
    std::int64_t schemaVersion = 0;
    std::int64_t sequence = -1;  // the rollback counter
    std::string brandId;
    Instant issuedAt;
    Instant softExpiresAt;
    Instant hardExpiresAt;
    std::vector<ApiEndpoint> endpoints;  // manifest order

    // Refused from the hard expiry on: an equal instant is expired.
    bool isExpiredAt(Instant now) const { return !(now < hardExpiresAt); }

    // Reads the payload bytes (strict UTF-8 JSON). Throws IntegrityFailure: "Manifest
    // contains an invalid endpoint.", "Manifest payload is invalid." or, for malformed
    // text and members of the wrong type, "Manifest payload cannot be parsed.".
    static BootstrapManifest fromPayload(std::string_view bytes);

    friend bool operator==(const BootstrapManifest&, const BootstrapManifest&) = default;
};

// Reads one endpoint object of a manifest. Throws IntegrityFailure "Manifest contains an
// invalid endpoint." when a value is unacceptable, and std::invalid_argument when a
// member has the wrong type or the address is malformed.
ApiEndpoint apiEndpointFromMap(const Json& object);

}  // namespace orvanel
