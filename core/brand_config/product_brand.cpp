/*
 * Holds the product build's brand values and its signed fallback manifest envelope as constants.
 * productBrand builds a new BrandConfig from them on each call, so the constructor's checks run
 * every time it is called. builtInManifestEnvelope hands out a view of the envelope text.
 */
#include "core/brand_config/product_brand.h"

namespace orvanel {
namespace {

// Both the chat address and the website id field are built from this one constant, so they cannot
// disagree. It must stay a lower-case UUID, or the BrandConfig constructor throws.
constexpr std::string_view kSupportChatWebsiteId = "ce7f420f-05e9-4788-a497-1ef58e3656b6";

// Payload (compact, signed byte for byte):
// {"schema_version":1,"sequence":0,"brand_id":"orvanel","issued_at":"2026-11-20T10:00:18.744Z",
//  "soft_expires_at":"2026-11-27T10:00:18.744Z","hard_expires_at":"2027-11-20T10:00:18.744Z",
//  "minimum_client_version":"0.1.0","endpoints":[{"id":"orvanel-primary",
//  "base_url":"https://orvanel.app/","priority":10,"auth_realm":"orvanel-xiaov2b"}]}
constexpr std::string_view kBuiltInEnvelope =
    R"({"key_id":"orvanel-manifest-01","payload":"eyJzY2hlbWFfdmVyc2lvbiI6MSwic2VxdWVuY2UiOjAsImJyYW5kX2lkIjoib3J2YW5lbCIsImlzc3VlZF9hdCI6IjIwMjYtMTEtMjBUMTA6MDA6MTguNzQ0WiIsInNvZnRfZXhwaXJlc19hdCI6IjIwMjYtMTEtMjdUMTA6MDA6MTguNzQ0WiIsImhhcmRfZXhwaXJlc19hdCI6IjIwMjctMTEtMjBUMTA6MDA6MTguNzQ0WiIsIm1pbmltdW1fY2xpZW50X3ZlcnNpb24iOiIwLjEuMCIsImVuZHBvaW50cyI6W3siaWQiOiJvcnZhbmVsLXByaW1hcnkiLCJiYXNlX3VybCI6Imh0dHBzOi8vb3J2YW5lbC5hcHAvIiwicHJpb3JpdHkiOjEwLCJhdXRoX3JlYWxtIjoib3J2YW5lbC14aWFvdjJiIn1dfQ","signature":"zrsY-mAak9nHxQoP27UTC0wQifa3QbEGn5fJ3oGH9b6sgsxOe2GUcmHXk0eeAhKIwOGs4xFxeS03DWhJzIo0AA"})";

}  // namespace

// The designated initializers must follow the member order of BrandFields, or the code does not
// compile.
BrandConfig productBrand() {
    return BrandConfig(BrandFields{
        .brandId = "orvanel",
        .displayName = "Orvanel",
        .applicationId = "kestravo.client",
        .bundleId = "kestravo.client",
        .bootstrapSeeds = {"https://config.orvanel.app/"},
        .manifestPublicKeys = {{"orvanel-manifest-01", "Y3ThjspnzRCGf_fiaZfG0JNmYB9yNO5X8zKIhjVeMvk"}},
        .defaultLanguage = "zh",
        .languages = {"zh", "en", "es"},
        .supportChatUri =
            std::string(kSupportChatEmbedPage) + "?website_id=" + std::string(kSupportChatWebsiteId),
        .websiteUri = "https://orvanel.app/",
        .supportChatWebsiteId = std::string(kSupportChatWebsiteId),
    });
}

// The view points at a constexpr literal with static storage, so it stays valid for the whole run.
std::string_view builtInManifestEnvelope() {
    return kBuiltInEnvelope;
}

}  // namespace orvanel
