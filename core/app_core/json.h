#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel {

// Everything the system writes is compact with members in insertion order (other programs
// search our documents as text); what it reads is read by member name.
using OrderedJson = nlohmann::ordered_json;
using Json = nlohmann::json;

// Parses a JSON text; nothing when it is malformed. Invalid UTF-8 inside strings is refused
// by the parser as malformed.
std::optional<Json> parseJson(std::string_view text);

// An integer member as int64: JSON integers only (1.0 is a float and is refused), and
// nothing for values outside the int64 range.
std::optional<std::int64_t> jsonInt64(const Json& value);

// Compact text in insertion order. Every string inside must be valid UTF-8: the caller
// validates outside text first, because the writer throws on invalid bytes.
std::string toCompactJson(const OrderedJson& value);

}  // namespace orvanel
