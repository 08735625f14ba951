// The subscription body comes from the panel or a subscription address. Parsing it may
// only ever raise SubscriptionUnavailable, and every lease it returns must be fit to
// write into a document: usable until its expiry and made of valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/api_client/vless_subscription_parser.h"
#include "core/app_core/failures.h"
#include "core/app_core/utf8.h"

namespace {

const orvanel::Instant kExpiry = *orvanel::parseIso8601("2030-01-01T00:00:00Z");

bool isWritable(const orvanel::VlessNodeLease& lease) {
    for (const std::string* text : {&lease.id, &lease.name, &lease.countryCode, &lease.address, &lease.uuid,
                                    &lease.serverName, &lease.publicKey, &lease.shortId, &lease.flow}) {
        if (!orvanel::isValidUtf8(*text)) return false;
    }
    return lease.isUsableAt(kExpiry - std::chrono::seconds(1)) && !lease.name.empty() &&
           (lease.countryCode.empty() || lease.countryCode.size() == 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    try {
        const auto parsed = orvanel::VlessSubscriptionParser().parse(body, kExpiry);
        for (const auto& lease : parsed.nodes()) {
            if (!isWritable(lease)) std::abort();
        }
    } catch (const orvanel::SubscriptionUnavailable&) {
    }
    return 0;
}
