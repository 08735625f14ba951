/*
 * Converts between Instant values and strict ISO-8601 UTC text, and keeps every instant taken from
 * outside data within years 1 to 9999. isRepresentableInstant checks the range set by kFirst and
 * kLast. instantFromEpochSeconds and parseIso8601 both refuse anything outside that range, so
 * their results always print with four-digit years. Parsing reads fixed columns with readDigits,
 * then an optional fraction and a required zone, and subtracts the zone offset to reach UTC.
 */
#include "core/app_core/instant.h"

#include <array>
#include <cstdio>

namespace orvanel {
namespace {

using namespace std::chrono;

constexpr Instant kFirst = sys_days{year{1} / January / 1};
// The last microsecond of 9999-12-31: midnight of that day plus 24 hours, minus one microsecond.
constexpr Instant kLast = sys_days{year{9999} / December / 31} + hours{24} - microseconds{1};

// Reads exactly count decimal digits starting at index at. It returns false, leaving out
// unchanged, when the text is too short or any character is not a digit. Callers pass at most 4
// digits, so the int cannot overflow.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

}  // namespace

bool isRepresentableInstant(Instant instant) { return instant >= kFirst && instant <= kLast; }

std::optional<Instant> instantFromEpochSeconds(std::int64_t seconds) {
    // Both bounds are the range ends cut to whole seconds at compile time. Because kLast ends in
    // .999999, kMax is 9999-12-31T23:59:59, and every whole second up to it lies in range.
    constexpr std::int64_t kMin = duration_cast<std::chrono::seconds>(kFirst.time_since_epoch()).count();
    constexpr std::int64_t kMax = duration_cast<std::chrono::seconds>(kLast.time_since_epoch()).count();
    if (seconds < kMin || seconds > kMax) return std::nullopt;
    return Instant{std::chrono::seconds{seconds}};
}

std::string formatIso8601(Instant instant) {
    // Flooring to days gives the correct date before 1970 too. Plain truncation would round toward
    // the epoch and pick the following day.
    const auto day = floor<days>(instant);
    const year_month_day ymd{day};
    const hh_mm_ss<microseconds> tod{instant - day};
    const long long micros = tod.subseconds().count();
    std::array<char, 48> buf{};
    // Milliseconds are always printed. For 123456 microseconds this writes ".123", and "456" is
    // appended below.
    int n = std::snprintf(buf.data(), buf.size(), "%04d-%02u-%02uT%02d:%02d:%02d.%03lld", int(ymd.year()),
                          unsigned(ymd.month()), unsigned(ymd.day()), int(tod.hours().count()),
                          int(tod.minutes().count()), int(tod.seconds().count()), micros / 1000);
    std::string out(buf.data(), static_cast<std::size_t>(n));
    // Only a nonzero sub-millisecond part adds three digits, so 123000 µs prints ".123Z" and
    // 123456 µs prints ".123456Z".
    if (micros % 1000 != 0) {
        n = std::snprintf(buf.data(), buf.size(), "%03lld", micros % 1000);
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    out.push_back('Z');
    return out;
}

std::optional<Instant> parseIso8601(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // readDigits checks its own bounds. The size check of 19 then guarantees that the fixed
    // separator columns up to index 18 exist.
    if (!readDigits(text, 0, 4, y) || text.size() < 19 || text[4] != '-' || !readDigits(text, 5, 2, mo) ||
        text[7] != '-' || !readDigits(text, 8, 2, d))
        return std::nullopt;
    if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
    if (!readDigits(text, 11, 2, h) || text[13] != ':' || !readDigits(text, 14, 2, mi) || text[16] != ':' ||
        !readDigits(text, 17, 2, s))
        return std::nullopt;
    // ok() refuses dates such as February 30 or month 0, and y < 1 refuses year 0. Seconds above
    // 59 are refused, so a leap second 60 does not parse.
    const year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    if (y < 1 || !ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;

    std::size_t at = 19;
    long long micros = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Only the first six fraction digits count, and digits 7 to 9 are read and dropped
            // (cut, not rounded). For example ".1234567" gives 123456, and ".5" gives 5, which the
            // loop below scales to 500000.
            if (at - start < 6) micros = micros * 10 + (text[at] - '0');
            ++at;
        }
        const std::size_t digits = at - start;
        // A bare "." or more than nine digits is refused.
        if (digits == 0 || digits > 9) return std::nullopt;
        for (std::size_t i = digits; i < 6; ++i) micros *= 10;
    }
    // The zone is required, so text that ends after the seconds or the fraction is refused.
    if (at >= text.size()) return std::nullopt;
    int offsetMinutes = 0;
    if (text[at] == 'Z' || text[at] == 'z') {
        ++at;
    } else if (text[at] == '+' || text[at] == '-') {
        int oh = 0, om = 0;
        // The offset must be exactly sign, HH, ':' and MM; checking at + 3 keeps the ':' lookup
        // inside the text.
        if (!readDigits(text, at + 1, 2, oh) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !readDigits(text, at + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // "-05:30" gives -330 minutes.
        offsetMinutes = (oh * 60 + om) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;

    const Instant local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} + microseconds{micros};
    // Subtracting the offset gives UTC: 10:00+02:00 becomes 08:00Z, and 10:00-05:30 becomes
    // 15:30Z.
    const Instant utc = local - minutes{offsetMinutes};
    // The range is checked after the shift, because 9999-12-31T23:30:00-01:00 lands in year 10000
    // even though every field was valid.
    if (!isRepresentableInstant(utc)) return std::nullopt;
    return utc;
}

}  // namespace orvanel
