/*
 * Checks the shared helpers against fixed inputs: ISO-8601 instants and their epoch range, strict
 * UTF-8, base64 in both alphabets, URI parsing under the outside-address rules, and strict JSON
 * integers with ordered output. The table tests run each row under SCOPED_TRACE, so a failure
 * names its input.
 */
#include <gtest/gtest.h>

#include "core/app_core/base64.h"
#include "core/app_core/instant.h"
#include "core/app_core/json.h"
#include "core/app_core/uri.h"
#include "core/app_core/utf8.h"

namespace orvanel {
namespace {

TEST(InstantTest, ParsesAndFormatsStrictIso8601) {
    struct Row {
        const char* text;
        const char* formatted;  // nullptr: refused
    };
    // Fractions keep six digits and drop the rest without rounding. Offsets are folded into UTC,
    // so 12:00+02:00 becomes 10:00Z and 10:00-01:30 becomes 11:30Z. A space may replace the T, and
    // a lower-case z is taken. 2026 is not a leap year, so its 29 February is refused while 2024's
    // is accepted.
    const Row rows[] = {
        {"2026-11-20T10:00:18.744Z", "2026-11-20T10:00:18.744Z"},
        {"2026-11-20T10:00:18Z", "2026-11-20T10:00:18.000Z"},
        {"2026-11-20T10:00:18.123456789Z", "2026-11-20T10:00:18.123456Z"},
        {"2026-11-20T12:00:00+02:00", "2026-11-20T10:00:00.000Z"},
        {"2026-11-20 10:00:00-01:30", "2026-11-20T11:30:00.000Z"},
        {"2024-02-29T00:00:00z", "2024-02-29T00:00:00.000Z"},
        {"2026-11-20T10:00:18", nullptr},  // no offset: local time is ambiguous
        {"2026-02-29T00:00:00Z", nullptr},
        {"2026-11-20T24:00:00Z", nullptr},
        {"2026-11-20T10:00:18.Z", nullptr},
        {"2026-11-20T10:00:18Zjunk", nullptr},
        {"20261120T100018Z", nullptr},
        {"", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto parsed = parseIso8601(row.text);
        if (row.formatted == nullptr) {
            EXPECT_FALSE(parsed.has_value());
        } else {
            // ASSERT ends the whole test when a row that should parse does not, so the dereference
            // on the next line never touches an empty optional.
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(formatIso8601(*parsed), row.formatted);
        }
    }
}

TEST(InstantTest, EpochSecondsOutsideTheRangeAreRefused) {
    // Both ends of the accepted range are checked. So are one second past the last second of year
    // 9999 and both int64 extremes, which must come back empty.
    EXPECT_EQ(formatIso8601(*instantFromEpochSeconds(0)), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(formatIso8601(*instantFromEpochSeconds(253402300799)), "9999-12-31T23:59:59.000Z");
    EXPECT_FALSE(instantFromEpochSeconds(253402300800).has_value());
    EXPECT_FALSE(instantFromEpochSeconds(std::numeric_limits<std::int64_t>::max()).has_value());
    EXPECT_FALSE(instantFromEpochSeconds(std::numeric_limits<std::int64_t>::min()).has_value());
}

TEST(Utf8Test, StrictValidation) {
    EXPECT_TRUE(isValidUtf8("plain"));
    // Three-byte and four-byte sequences pass.
    EXPECT_TRUE(isValidUtf8("香港 🇭🇰"));
    EXPECT_FALSE(isValidUtf8("\xFF"));
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));          // overlong "/"
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(isValidUtf8("\xE6\xB8"));          // truncated
}

TEST(Base64Test, NormalisesPaddingAndRefusesWrongInput) {
    EXPECT_EQ(decodeBase64("aGVsbG8=", Base64Alphabet::standard), "hello");
    // Decoding accepts the text with or without its trailing padding.
    EXPECT_EQ(decodeBase64("aGVsbG8", Base64Alphabet::standard), "hello");
    // "-_8" uses the URL alphabet's characters for 62 and 63, which the standard alphabet lacks,
    // so the same text fails on the next line.
    EXPECT_EQ(decodeBase64("-_8", Base64Alphabet::url), "\xFB\xFF");
    EXPECT_FALSE(decodeBase64("-_8", Base64Alphabet::standard));
    EXPECT_FALSE(decodeBase64("aGVsb", Base64Alphabet::standard));  // length % 4 == 1
    // Padding in the middle and an embedded newline are refused, not skipped.
    EXPECT_FALSE(decodeBase64("aG=Vs", Base64Alphabet::standard));
    EXPECT_FALSE(decodeBase64("aGVs\nbG8=", Base64Alphabet::standard));
    // Encoding pads in the standard alphabet but not in the URL one, as the two expected outputs
    // show.
    EXPECT_EQ(encodeBase64("\xFB\xFF", Base64Alphabet::url), "-_8");
    EXPECT_EQ(encodeBase64("hello", Base64Alphabet::standard), "aGVsbG8=");
}

TEST(UriTest, OutsideAddressRules) {
    struct Row {
        const char* text;
        bool plain, noQueryNoFragment;
    };
    const Row rows[] = {
        {"https://api.example.com/", true, true},
        {"https://api.example.com:8443/v1", true, true},
        {"https://[2001:db8::1]/", true, true},
        {"HTTPS://Example.com", true, true},
        {"https://api.example.com/?a=1", true, false},
        {"https://api.example.com/#top", true, false},
        {"http://api.example.com/", false, false},
        {"https:///path", false, false},
        {"https://user:pw@api.example.com/", false, false},
        {"https://@api.example.com/", false, false},
        {"https://api.example.com:99999/", false, false},
        {"https://api example.com/", false, false},
        {"https://api.example.com/%zz", false, false},
        {"/relative", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Each address is judged twice: once with the default rules, which allow a query and a
        // fragment, and once with both disallowed.
        EXPECT_EQ(isAcceptableOutsideAddress(row.text), row.plain);
        EXPECT_EQ(isAcceptableOutsideAddress(row.text, {.allowQuery = false, .allowFragment = false}),
                  row.noQueryNoFragment);
    }
    // The host comes back lower-cased, and the '?' and '#' separators are not kept in query or
    // fragment.
    const auto parts = parseUri("https://Host.Example:8443/p?q#f");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->host, "host.example");
    EXPECT_EQ(parts->port, 8443);
    EXPECT_EQ(parts->path, "/p");
    EXPECT_EQ(parts->query, "q");
    EXPECT_EQ(parts->fragment, "f");
}

TEST(JsonTest, IntegersAreStrict) {
    EXPECT_EQ(jsonInt64(*parseJson("1")), 1);
    EXPECT_EQ(jsonInt64(*parseJson("-9223372036854775808")), std::numeric_limits<std::int64_t>::min());
    // One past the int64 maximum is still JSON, but neither it, the integral-looking 1.0, nor the
    // string "1" is accepted as an int64.
    EXPECT_FALSE(jsonInt64(*parseJson("9223372036854775808")));
    EXPECT_FALSE(jsonInt64(*parseJson("1.0")));
    EXPECT_FALSE(jsonInt64(*parseJson("\"1\"")));
    // Invalid UTF-8 inside a string fails the whole parse.
    EXPECT_FALSE(parseJson("{\"a\":\"\xFF\"}"));
    // OrderedJson keeps insertion order, so "b" is written before "a", and the compact form has no
    // spaces.
    OrderedJson doc{{"b", 1}, {"a", OrderedJson::object()}};
    EXPECT_EQ(toCompactJson(doc), R"({"b":1,"a":{}})");
}

}  // namespace
}  // namespace orvanel
