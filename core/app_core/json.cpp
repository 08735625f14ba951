/*
 * Thin wrappers over nlohmann::json that parse without exceptions, read int64 members, and write
 * compact ordered text.
 */
#include "core/app_core/json.h"

#include <limits>

namespace orvanel {

std::optional<Json> parseJson(std::string_view text) {
    // A null callback with allow_exceptions false turns malformed input into a discarded value
    // instead of throwing.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> jsonInt64(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // Unsigned values above the int64 maximum, such as 2^63, are refused rather than wrapped
        // to a negative number.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::string toCompactJson(const OrderedJson& value) { return value.dump(); }

}  // namespace orvanel
