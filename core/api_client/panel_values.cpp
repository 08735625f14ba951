/*
 * Reads the panel's loosely typed values. panelInteger reduces a JSON integer, a float or decimal
 * text to an int64, and intOrZero, requireInt and epochSecondsToUtc wrap it, each with its own
 * default or failure. memberOf and isTruthy deal with absent members and flag-like values, and
 * requireJsonObject guards the shape of an object. For text, the grammar is checked by hand before
 * std::from_chars reads the digits.
 */
#include "core/api_client/panel_values.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core/app_core/failures.h"

namespace orvanel {
namespace {

// Only the six ASCII whitespace characters count, independent of locale, unlike std::isspace.
bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// NaN and infinities give nothing; truncation goes toward zero, so 1.9 gives 1 and -1.9 gives -1,
// and 9.3e18 is out of range.
std::optional<std::int64_t> truncatedInRange(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    // [-2^63, 2^63): both bounds are exact doubles.
    if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

// [+-] digits [. digits] [e [+-] digits], with digits on at least one side of the point.
std::optional<std::int64_t> numberFromText(std::string_view text) {
    text = trimmed(text);
    std::size_t at = 0;
    // The sign is noted before it is skipped; only the integer path uses `negative`, because the
    // float path passes the "-" to from_chars itself.
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t intStart = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    const std::size_t intDigits = at - intStart;
    std::size_t fracDigits = 0;
    bool plainInteger = true;
    if (at < text.size() && text[at] == '.') {
        plainInteger = false;
        ++at;
        const std::size_t fracStart = at;
        while (at < text.size() && isDigit(text[at])) ++at;
        fracDigits = at - fracStart;
    }
    // Rejects "", "+" and "." alone; "5." and ".5" both pass.
    if (intDigits == 0 && fracDigits == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        plainInteger = false;
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const std::size_t expStart = at;
        while (at < text.size() && isDigit(text[at])) ++at;
        // An exponent needs at least one digit, so "1e" and "1e+" give nothing.
        if (at == expStart) return std::nullopt;
    }
    // Any other trailing character gives nothing: "12abc", and "0x1F", where the digits stop at
    // "x".
    if (at != text.size()) return std::nullopt;

    // Example: "-0012" becomes "-0012" for from_chars and gives -12; "9223372036854775808" is out
    // of range and gives nothing instead of wrapping.
    if (plainInteger) {
        // Exact, without a detour through double: large counters keep every digit.
        std::string digits = negative ? "-" : "";
        digits.append(text.substr(intStart, intDigits));
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return value;
    }
    // std::from_chars does not accept a leading "+", so it is dropped and a "-" is kept. Example:
    // "1.9" reads as 1.9 and gives 1, and "1e3" gives 1000.
    std::string number(text.substr(text[0] == '+' ? 1 : 0));
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return truncatedInRange(value);
}

}  // namespace

const Json& memberOf(const Json& object, std::string_view name) {
    // A function-local static default (null) Json, so the returned reference stays valid after the
    // call for both a missing member and a non-object.
    static const Json kAbsent;
    if (!object.is_object()) return kAbsent;
    const auto it = object.find(name);
    return it == object.end() ? kAbsent : *it;
}

std::optional<std::int64_t> panelInteger(const Json& value) {
    // Integer JSON numbers go through jsonInt64 rather than through a double, so they are not
    // rounded.
    if (value.is_number_integer()) return jsonInt64(value);
    if (value.is_number_float()) return truncatedInRange(value.get<double>());
    if (value.is_string()) return numberFromText(value.get_ref<const std::string&>());
    // Booleans, null, arrays and objects give nothing.
    return std::nullopt;
}

std::int64_t intOrZero(const Json& value) {
    return panelInteger(value).value_or(0);
}

std::int64_t requireInt(const Json& value) {
    const auto number = panelInteger(value);
    // The gateway tests show this format failure arriving as the cause inside
    // AccountDataUnavailable.
    if (!number) throw SubscriptionUnavailable(OpaqueCause{"FormatException", "a number was expected"});
    return *number;
}

std::optional<Instant> epochSecondsToUtc(const Json& value) {
    // Null is tested before requireInt, so a null means "no instant" while non-numeric text
    // throws.
    if (value.is_null()) return std::nullopt;
    const std::int64_t seconds = requireInt(value);
    // 0 and negative seconds mean "no instant" and are not an error.
    if (seconds <= 0) return std::nullopt;
    const auto instant = instantFromEpochSeconds(seconds);
    // An empty result from instantFromEpochSeconds raises a range failure, for example at 10^15
    // seconds in the gateway tests.
    if (!instant)
        throw SubscriptionUnavailable(OpaqueCause{"RangeError", "epoch seconds beyond representable time"});
    return instant;
}

bool isTruthy(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    // nlohmann's is_number_integer also holds for unsigned values, so the unsigned case is read
    // first, with its own type.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() != 0;
    if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
    // Floats, null, arrays and objects are false; of the texts, only "1" and "true" below are
    // true, so "0" and "yes" are false.
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    if (text == "1") return true;
    if (text.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        // OR with 0x20 folds an ASCII capital to lower case; the only characters it maps onto
        // "true" are those letters in either case.
        if ((text[i] | 0x20) != "true"[i]) return false;
    }
    return true;
}

void requireJsonObject(const Json& value, std::string_view description) {
    // The description becomes the message of the format cause.
    if (!value.is_object()) throw ApiUnavailable(OpaqueCause{"FormatException", std::string(description)});
}

}  // namespace orvanel
