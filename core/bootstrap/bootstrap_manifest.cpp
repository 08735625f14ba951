/*
 * Turns verified payload bytes into a BootstrapManifest in four steps: strict UTF-8 check, JSON
 * parse, member reads, then whole-manifest validation. Value problems raise IntegrityFailure with
 * a payload or endpoint code, and fromPayload passes these through unchanged. Any other exception,
 * such as a member of the wrong type or a malformed base_url, is rewrapped as the
 * unparsable-payload failure with its cause.
 */
#include "core/bootstrap/bootstrap_manifest.h"

#include <set>
#include <stdexcept>

#include "core/app_core/failures.h"
#include "core/app_core/uri.h"
#include "core/app_core/utf8.h"
#include "core/bootstrap/json_members.h"

namespace orvanel {
namespace {

using namespace json_members;

Instant instantMember(const Json& object, const char* name) {
    const auto instant = parseIso8601(requiredText(object, name).get_ref<const std::string&>());
    if (!instant) throw std::invalid_argument(std::string("not an ISO-8601 instant: ") + name);
    return *instant;
}

void requireListIfGiven(const Json& object, const char* name) {
    const Json* value = given(object, name);
    if (value != nullptr && !value->is_array()) wrongType(name);
}

// The defaults for missing members (schema 0, sequence -1, empty brand) fail here, so an absent
// member is reported as invalid rather than unparsable. Endpoint ids must be unique, which
// std::set::insert reports through .second.
bool isValidManifest(const BootstrapManifest& m) {
    if (m.schemaVersion != 1 || m.sequence < 0 || m.brandId.empty() || m.endpoints.empty()) return false;
    if (!(m.issuedAt <= m.softExpiresAt && m.softExpiresAt <= m.hardExpiresAt)) return false;
    std::set<std::string> ids;
    for (const auto& endpoint : m.endpoints) {
        if (!ids.insert(endpoint.id).second) return false;
    }
    return true;
}

BootstrapManifest readPayload(std::string_view bytes) {
    if (!isValidUtf8(bytes)) throw std::invalid_argument("payload is not UTF-8");
    const auto json = parseJson(bytes);
    if (!json || !json->is_object()) throw std::invalid_argument("payload is not a JSON object");

    BootstrapManifest manifest;
    manifest.schemaVersion = integerOr(*json, "schema_version", 0);
    manifest.sequence = integerOr(*json, "sequence", -1);
    manifest.brandId = textOr(*json, "brand_id", "");
    manifest.issuedAt = instantMember(*json, "issued_at");
    manifest.softExpiresAt = instantMember(*json, "soft_expires_at");
    manifest.hardExpiresAt = instantMember(*json, "hard_expires_at");
    // The value is discarded; only the call's own checks on the member apply.
    textOr(*json, "minimum_client_version", "");
    if (const Json* endpoints = given(*json, "endpoints")) {
        if (!endpoints->is_array()) wrongType("endpoints");
        for (const auto& element : *endpoints) {
            if (!element.is_object()) wrongType("endpoints");
            manifest.endpoints.push_back(apiEndpointFromMap(element));
        }
    }
    if (!isValidManifest(manifest)) raiseIntegrity(integrity::kPayloadInvalid);
    return manifest;
}

}  // namespace

ApiEndpoint apiEndpointFromMap(const Json& object) {
    if (!object.is_object()) throw std::invalid_argument("endpoint is not a JSON object");
    ApiEndpoint endpoint;
    endpoint.id = textOr(object, "id", "");
    endpoint.baseUrl = textOr(object, "base_url", "");
    const auto uri = parseUri(endpoint.baseUrl);
    if (!uri) throw std::invalid_argument("base_url is not a URI");
    // A missing priority defaults to -1 and fails the validity check below.
    endpoint.priority = integerOr(object, "priority", -1);
    endpoint.authRealm = textOr(object, "auth_realm", "");
    // The hint lists are only type-checked, not stored.
    requireListIfGiven(object, "ipv4_hints");
    requireListIfGiven(object, "ipv6_hints");

    // A well-formed base_url that is not https, or has user-info, an empty host, a query or a
    // fragment, is an integrity failure, unlike the malformed case above.
    const bool valid = !endpoint.id.empty() && !endpoint.authRealm.empty() && endpoint.priority >= 0 &&
                       isAcceptableOutsideAddress(*uri, {.allowQuery = false, .allowFragment = false});
    if (!valid) raiseIntegrity(integrity::kEndpointInvalid);
    return endpoint;
}

BootstrapManifest BootstrapManifest::fromPayload(std::string_view bytes) {
    try {
        return readPayload(bytes);
    } catch (const IntegrityFailure&) {
        throw;
    } catch (...) {
        raiseIntegrity(integrity::kPayloadUnparsable, causeFromException(std::current_exception()));
    }
}

}  // namespace orvanel
