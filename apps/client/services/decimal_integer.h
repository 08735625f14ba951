#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvanel {

// A decimal integer written as text: surrounding white space and one leading sign are
// accepted, then one or more ASCII digits. Nothing when the text is anything else or the
// number does not fit a signed 64-bit integer.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text) noexcept;

}  // namespace orvanel
