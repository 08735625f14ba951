#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/app_core/instant.h"
#include "core/app_core/json.h"

namespace orvanel {

// Reading the panel's loosely typed members. Numbers may come as JSON numbers or as text.

// A member of an object, or null when it is absent (or `object` is no object).
const Json& memberOf(const Json& object, std::string_view name);

// A JSON number, or text whose trimmed content is a decimal number (optional sign, digits,
// optional fraction and exponent; no hex, inf or nan), truncated toward zero. Nothing for
// anything else, for a value that is not finite, and for one outside the int64 range.
std::optional<std::int64_t> panelInteger(const Json& value);

// panelInteger, or 0.
std::int64_t intOrZero(const Json& value);

// panelInteger, or SubscriptionUnavailable.
std::int64_t requireInt(const Json& value);

// Null gives nothing; otherwise requireInt, and seconds > 0 give that instant after the
// Unix epoch while 0 or less give nothing. Seconds beyond the representable instants
// raise SubscriptionUnavailable.
std::optional<Instant> epochSecondsToUtc(const Json& value);

// JSON true, an integer other than 0, the text "1", the text "true" in any letter case.
bool isTruthy(const Json& value);

// ApiUnavailable, whose cause is a format error carrying `description`, unless `value`
// is an object.
void requireJsonObject(const Json& value, std::string_view description);

}  // namespace orvanel
