/*
 * Tests the helpers that read loosely typed panel values. panelInteger accepts JSON numbers and
 * numeric text, truncates toward zero, and refuses anything outside int64 or not a plain decimal.
 * intOrZero and requireInt are checked against the same table: one falls back to 0, the other
 * throws SubscriptionUnavailable. Further tests cover epoch timestamps, truthiness and
 * requireJsonObject, whose failure carries the caller's text as its cause.
 */
#include "core/api_client/panel_values.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/app_core/failures.h"

namespace orvanel {
namespace {

// The exact int64 bounds, so the table can check that values at the edge still fit.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// An empty expected value means the input is refused.
struct IntegerCase {
    const char* json;
    std::optional<std::int64_t> expected;
};

// Worked examples: "-3.9" truncates to -3, "1.5e1" gives 15, and "9e18" fits while "1e19"
// overflows and is refused.
TEST(PanelValues, IntegersFromNumbersAndTexts) {
    // clang-format off
    const IntegerCase cases[] = {
        {"42", 42},
        {"-7", -7},
        {"3.9", 3},
        {"-3.9", -3},
        {"1e3", 1000},
        {R"("  12 ")", 12},
        {R"("+5")", 5},
        {R"("-0.5")", 0},
        {R"("1.5e1")", 15},
        {R"(".5")", 0},
        {R"("5.")", 5},
        {R"("9e18")", 9'000'000'000'000'000'000},
        {"9223372036854775807", kMax},
        {R"("-9223372036854775808")", kMin},
        // Outside int64: never wrapped, never undefined.
        {"9223372036854775808", std::nullopt},
        {R"("9223372036854775808")", std::nullopt},
        {R"("-9223372036854775809")", std::nullopt},
        {"1e300", std::nullopt},
        {"-1e19", std::nullopt},
        {R"("1e19")", std::nullopt},
        {R"("1e400")", std::nullopt},
        // Not numbers.
        {R"("0x10")", std::nullopt},
        {R"("inf")", std::nullopt},
        {R"("NaN")", std::nullopt},
        {R"("Infinity")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("1 2")", std::nullopt},
        {R"("12abc")", std::nullopt},
        {R"("-")", std::nullopt},
        {R"("1e")", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Each case runs through all three readers, so their answers must stay consistent with one
        // another.
        const Json value = Json::parse(c.json);
        EXPECT_EQ(panelInteger(value), c.expected) << c.json;
        EXPECT_EQ(intOrZero(value), c.expected.value_or(0)) << c.json;
        if (c.expected) {
            EXPECT_EQ(requireInt(value), *c.expected) << c.json;
        } else {
            EXPECT_THROW(requireInt(value), SubscriptionUnavailable) << c.json;
        }
    }
}

// Null, zero and negative seconds mean no time at all, while numeric text is parsed like a number.
// Text that is not a number throws instead of giving no time.
TEST(PanelValues, EpochSeconds) {
    EXPECT_EQ(epochSecondsToUtc(Json()), std::nullopt);
    EXPECT_EQ(epochSecondsToUtc(Json(0)), std::nullopt);
    EXPECT_EQ(epochSecondsToUtc(Json(-5)), std::nullopt);
    EXPECT_EQ(epochSecondsToUtc(Json(1'700'000'000)), Instant{Seconds{1'700'000'000}});
    EXPECT_EQ(epochSecondsToUtc(Json("1700000000")), Instant{Seconds{1'700'000'000}});
    EXPECT_THROW(epochSecondsToUtc(Json("abc")), SubscriptionUnavailable);
    // Beyond the year 9999: refused rather than wrapped.
    EXPECT_THROW(epochSecondsToUtc(Json(1'000'000'000'000'000)), SubscriptionUnavailable);
    EXPECT_THROW(epochSecondsToUtc(Json(kMax)), SubscriptionUnavailable);
}

// Only booleans, nonzero integers and the texts "1" and "true" in any letter case count as true.
// So 1.0 and " true" are false, and the largest unsigned 64-bit integer is true.
TEST(PanelValues, Truthiness) {
    // clang-format off
    const std::pair<const char*, bool> cases[] = {
        {"true", true},    {"false", false},  {"1", true},       {"-1", true},        {"0", false},
        {"1.0", false},    {R"("1")", true},  {R"("true")", true}, {R"("TRUE")", true}, {R"("True")", true},
        {R"("0")", false}, {R"("yes")", false}, {R"(" true")", false}, {"null", false},  {"{}", false},
        {"18446744073709551615", true},
    };
    // clang-format on
    for (const auto& [json, expected] : cases) EXPECT_EQ(isTruthy(Json::parse(json)), expected) << json;
}

// The check's text travels as an OpaqueCause on the ApiUnavailable it throws.
TEST(PanelValues, RequireJsonObjectNamesTheCheck) {
    EXPECT_NO_THROW(requireJsonObject(Json::object(), "x"));
    try {
        requireJsonObject(Json::array(), "User data is invalid.");
        FAIL();
    } catch (const ApiUnavailable& failure) {
        // get_if gives null for any other kind of cause, and ASSERT_NE stops the test before the
        // pointer is used.
        const auto* cause = std::get_if<OpaqueCause>(&failure.cause());
        ASSERT_NE(cause, nullptr);
        EXPECT_EQ(cause->text, "User data is invalid.");
    }
}

}  // namespace
}  // namespace orvanel
