#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel {

// An instant in UTC with microsecond resolution. system_clock's nanosecond points end in
// 2262; instants read from outside data may lie far beyond that.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;
using Seconds = std::chrono::seconds;

// The range of instants the system accepts from outside data and can print:
// 0001-01-01T00:00:00Z up to and including 9999-12-31T23:59:59.999999Z.
bool isRepresentableInstant(Instant instant);

// Seconds since the Unix epoch; nothing when the instant would fall outside the range.
std::optional<Instant> instantFromEpochSeconds(std::int64_t seconds);

// "YYYY-MM-DDTHH:MM:SS.mmmZ", with three more digits when the microseconds are not zero.
std::string formatIso8601(Instant instant);

// Strict ISO-8601 date and time: "YYYY-MM-DD", "T" (or "t" or a space), "HH:MM:SS", an
// optional fraction of 1 to 9 digits (cut to microseconds), then "Z", "z" or "+HH:MM" /
// "-HH:MM". A time without an offset is refused: it would be read in some local zone.
std::optional<Instant> parseIso8601(std::string_view text);

}  // namespace orvanel
