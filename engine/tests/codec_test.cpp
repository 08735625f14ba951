/*
 * Tests the value codec and the method envelope built on it. The tests cover round trips of every
 * value kind, the exact bytes for sample values, map equality against encoded order, and refusal
 * of each malformed or truncated input with the expected DecodeErrorKind. Encoding a string that
 * is not UTF-8 must throw std::invalid_argument and leave the output buffer as it was. Each table
 * row is named through SCOPED_TRACE, so a failure points at its row.
 */
#include "engine/core/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/core/method_codec.h"

namespace orvanel::engine {
namespace {

// Each int is narrowed to a byte, so bytes above 0x7F can be written as plain literals.
Bytes bytesOf(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Wraps the int32 7 in `depth` one-element lists; nested(2) is a list holding a list holding 7.
// With DecodeLimits{}.maxDepth it is the deepest value the default limits accept, one level short
// of the "one level too deep" row.
Value nested(std::size_t depth) {
    Value v = Value(std::int32_t{7});
    for (std::size_t i = 0; i < depth; ++i) v = Value(ValueList{std::move(v)});
    return v;
}

// One value of every kind, nested, for the round-trip and truncation tables.
Value richValue() {
    return Value(ValueMap{
        {"null", Value()},
        {"yes", Value(true)},
        {"no", Value(false)},
        {"i32", Value(std::int32_t{-123456})},
        {"i64", Value(std::int64_t{1} << 40)},
        {"f64", Value(-2.5)},
        {"text", Value("香港 🇭🇰")},
        {"bytes", Value(bytesOf({0, 1, 0x80, 0xFF}))},
        {"list", Value(ValueList{Value(1), Value("x"), Value(ValueList{}), Value(ValueMap{})})},
        {"map", Value(ValueMap{{"inner", Value(ValueList{Value(Bytes{}), Value()})}})},
    });
}

// Each row must decode, keep its kind, compare equal and encode back to the same bytes. The nan
// row passes only if Value equality counts a NaN as equal to itself, unlike double's ==.
TEST(CodecTest, RoundTripsEveryKind) {
    struct Row {
        const char* name;
        Value value;
        ValueKind kind;
    };
    const Row rows[] = {
        {"null", Value(), ValueKind::null},
        {"true", Value(true), ValueKind::boolean},
        {"false", Value(false), ValueKind::boolean},
        {"int32 zero", Value(std::int32_t{0}), ValueKind::int32},
        {"int32 min", Value(std::numeric_limits<std::int32_t>::min()), ValueKind::int32},
        {"int32 max", Value(std::numeric_limits<std::int32_t>::max()), ValueKind::int32},
        {"int64 small", Value(std::int64_t{5}), ValueKind::int64},
        {"int64 min", Value(std::numeric_limits<std::int64_t>::min()), ValueKind::int64},
        {"int64 max", Value(std::numeric_limits<std::int64_t>::max()), ValueKind::int64},
        {"double", Value(3.25), ValueKind::float64},
        {"negative zero", Value(-0.0), ValueKind::float64},
        {"infinity", Value(std::numeric_limits<double>::infinity()), ValueKind::float64},
        {"nan", Value(std::nan("")), ValueKind::float64},
        {"empty string", Value(""), ValueKind::string},
        {"string", Value("héllo 香港 🇭🇰"), ValueKind::string},
        {"string with NUL", Value(std::string("a\0b", 3)), ValueKind::string},
        {"long string", Value(std::string(300, 'x')), ValueKind::string},
        {"empty bytes", Value(Bytes{}), ValueKind::bytes},
        {"bytes", Value(bytesOf({0, 1, 2, 255})), ValueKind::bytes},
        {"big bytes", Value(Bytes(70000, 0xAB)), ValueKind::bytes},
        {"empty list", Value(ValueList{}), ValueKind::list},
        {"list of ints", Value(ValueList{Value(0), Value(1), Value(2), Value(255)}), ValueKind::list},
        {"empty map", Value(ValueMap{}), ValueKind::map},
        {"map of everything", richValue(), ValueKind::map},
        {"deepest allowed", nested(DecodeLimits{}.maxDepth), ValueKind::list},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes encoded = encode(row.value);
        const auto decoded = decode(encoded);
        ASSERT_TRUE(decoded.ok()) << decoded.error().describe();
        EXPECT_EQ(decoded.value().kind(), row.kind);
        EXPECT_EQ(decoded.value(), row.value);
        // Encoding the decoded value must reproduce the bytes exactly, so decoding keeps map order
        // and number widths.
        EXPECT_EQ(encode(decoded.value()), encoded);
    }
}

// A byte array and a list of small ints must stay different kinds on the wire, so neither can
// decode as the other.
TEST(CodecTest, ByteArrayAndListOfIntegersStayDistinct) {
    const Value bytes(bytesOf({1, 2, 3}));
    const Value list(ValueList{Value(1), Value(2), Value(3)});
    EXPECT_NE(bytes, list);
    EXPECT_NE(encode(bytes), encode(list));
    EXPECT_EQ(decode(encode(bytes)).value().kind(), ValueKind::bytes);
    EXPECT_EQ(decode(encode(list)).value().kind(), ValueKind::list);
}

TEST(CodecTest, WireFormatIsTheDocumentedOne) {
    struct Row {
        const char* name;
        Value value;
        Bytes wire;
    };
    // Scalars are a tag followed by fixed-width little-endian bytes, so int32 -2 is FE FF FF FF
    // and int64 0x0102 is 02 01 then zeros. Strings, byte arrays, lists and maps carry a length or
    // count after their tag. Map keys are written as a length and text with no tag, each followed
    // by its value, in insertion order.
    const Row rows[] = {
        {"null", Value(), bytesOf({0x00})},
        {"false", Value(false), bytesOf({0x01})},
        {"true", Value(true), bytesOf({0x02})},
        {"int32", Value(std::int32_t{-2}), bytesOf({0x03, 0xFE, 0xFF, 0xFF, 0xFF})},
        {"int64", Value(std::int64_t{0x0102}), bytesOf({0x04, 0x02, 0x01, 0, 0, 0, 0, 0, 0})},
        {"float64", Value(1.0), bytesOf({0x05, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        {"string", Value("é"), bytesOf({0x06, 0x02, 0xC3, 0xA9})},
        {"bytes, two-byte length", Value(Bytes(200, 7)),
         [] {
             // The tag comes first, then the two length bytes that the row's name calls for, then
             // the 200 payload bytes.
             Bytes b = bytesOf({0x07, 0xC8, 0x01});
             b.insert(b.end(), 200, 7);
             return b;
         }()},
        {"list", Value(ValueList{Value(), Value(true)}), bytesOf({0x08, 0x02, 0x00, 0x02})},
        {"map keeps insertion order", Value(ValueMap{{"b", Value()}, {"a", Value(false)}}),
         bytesOf({0x09, 0x02, 0x01, 'b', 0x00, 0x01, 'a', 0x01})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(encode(row.value), row.wire);
    }
}

// Map equality ignores order, while encoding follows insertion order, so equal maps can encode
// differently. An int32 and an int64 of the same number are never equal.
TEST(CodecTest, MapEqualityIgnoresOrderButEncodingKeepsIt) {
    const Value ab(ValueMap{{"a", Value(1)}, {"b", Value(2)}});
    const Value ba(ValueMap{{"b", Value(2)}, {"a", Value(1)}});
    EXPECT_EQ(ab, ba);
    EXPECT_NE(encode(ab), encode(ba));
    EXPECT_NE(ab, Value(ValueMap{{"a", Value(1)}, {"b", Value(3)}}));
    EXPECT_NE(Value(std::int32_t{1}), Value(std::int64_t{1}));
}

TEST(CodecTest, EveryTruncationOfAValidMessageIsRefused) {
    // An exact-size copy of each prefix, so that the sanitizer build catches any read past
    // the end.
    const auto prefix = [](const Bytes& full, std::size_t n) {
        return Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    };
    // Every prefix shorter than the whole value must fail; n = 0 covers the empty input.
    const Bytes value = encode(richValue());
    for (std::size_t n = 0; n < value.size(); ++n) EXPECT_FALSE(decode(prefix(value, n)).ok()) << n;
    const Bytes call = encodeMethodCall("connect", richValue());
    for (std::size_t n = 0; n < call.size(); ++n) EXPECT_FALSE(decodeMethodCall(prefix(call, n)).ok()) << n;
    // Replies start at n = 1 because an empty reply is the valid not-implemented answer. Every
    // longer prefix must come back undecodable, never as an error reply.
    const Bytes reply = encodeErrorReply({"code", "message", richValue()});
    for (std::size_t n = 1; n < reply.size(); ++n)
        EXPECT_TRUE(decodeReply(prefix(reply, n)).isUndecodable()) << n;
}

// This matches nested(depth) except that it ends in a null tag. It is built as raw bytes, so
// depths far past any limit, such as 200000, can be fed straight to decode.
Bytes deeplyNestedLists(std::size_t depth) {
    Bytes b;
    for (std::size_t i = 0; i < depth; ++i) b.insert(b.end(), {0x08, 0x01});
    b.push_back(0x00);
    return b;
}

// Each row names the fault decode must report, with default limits unless the row tests a limit.
// DecodeLimits{4, 64} caps the message at four bytes, so the five-byte int32 is too large.
// DecodeLimits{64, 0} allows no nesting, so even an empty list is too deep. A declared length or
// count that the remaining bytes cannot hold gives lengthBeyondInput, not truncated.
TEST(CodecTest, BadInputGivesAnError) {
    using K = DecodeErrorKind;
    struct Row {
        const char* name;
        Bytes input;
        K kind;
        DecodeLimits limits = {};
    };
    const Row rows[] = {
        {"empty", {}, K::truncated},
        {"int32 cut short", bytesOf({0x03, 1, 2, 3}), K::truncated},
        {"map value missing", bytesOf({0x09, 0x01, 0x01, 'a'}), K::truncated},
        {"length cut short", bytesOf({0x06, 0x80}), K::truncated},
        {"unknown tag", bytesOf({0x0A}), K::unknownTag},
        {"unknown tag 0xFF", bytesOf({0xFF}), K::unknownTag},
        {"unknown tag inside a list", bytesOf({0x08, 0x01, 0x42}), K::unknownTag},
        {"string longer than the input", bytesOf({0x06, 0x05, 'a', 'b'}), K::lengthBeyondInput},
        {"bytes of 4 GiB", bytesOf({0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0}), K::lengthBeyondInput},
        {"list count beyond the input", bytesOf({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), K::lengthBeyondInput},
        {"map count beyond the input", bytesOf({0x09, 0x02, 0x01, 'a', 0x00}), K::lengthBeyondInput},
        {"map key longer than the input", bytesOf({0x09, 0x01, 0x09, 'a', 0x00}), K::lengthBeyondInput},
        {"length above 2^32 - 1", bytesOf({0x07, 0x80, 0x80, 0x80, 0x80, 0x10}), K::invalidLength},
        {"length of six bytes", bytesOf({0x07, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), K::invalidLength},
        {"non-minimal length", bytesOf({0x06, 0x81, 0x00, 'a'}), K::invalidLength},
        {"message above the limit", bytesOf({0x03, 1, 2, 3, 4}), K::messageTooLarge, DecodeLimits{4, 64}},
        {"trailing byte", bytesOf({0x00, 0x00}), K::trailingData},
        {"trailing garbage after a map", bytesOf({0x09, 0x00, 0xDE, 0xAD}), K::trailingData},
        {"invalid UTF-8 byte", bytesOf({0x06, 0x01, 0xFF}), K::invalidUtf8},
        {"overlong UTF-8", bytesOf({0x06, 0x02, 0xC0, 0xAF}), K::invalidUtf8},
        {"overlong three-byte UTF-8", bytesOf({0x06, 0x03, 0xE0, 0x80, 0xAF}), K::invalidUtf8},
        {"UTF-16 surrogate", bytesOf({0x06, 0x03, 0xED, 0xA0, 0x80}), K::invalidUtf8},
        {"above U+10FFFF", bytesOf({0x06, 0x04, 0xF4, 0x90, 0x80, 0x80}), K::invalidUtf8},
        {"truncated UTF-8 sequence", bytesOf({0x06, 0x02, 0xE6, 0xB8}), K::invalidUtf8},
        {"invalid UTF-8 map key", bytesOf({0x09, 0x01, 0x01, 0xFE, 0x00}), K::invalidUtf8},
        {"duplicate map key", bytesOf({0x09, 0x02, 0x01, 'a', 0x00, 0x01, 'a', 0x01}), K::duplicateKey},
        {"one level too deep", deeplyNestedLists(DecodeLimits{}.maxDepth + 1), K::tooDeep},
        {"far too deep", deeplyNestedLists(200000), K::tooDeep},
        {"depth limit zero", bytesOf({0x08, 0x00}), K::tooDeep, DecodeLimits{64, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // For "far too deep", the reader must stop with tooDeep at the limit rather than recurse
        // through all 200000 levels.
        const auto result = decode(row.input, row.limits);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, row.kind) << result.error().describe();
    }
}

// Each bad string is tried alone, two lists down, and as a map key, and also as a method name and
// as an error message.
TEST(CodecTest, StringsThatAreNotUtf8AreRefusedBeforeAnythingIsWritten) {
    const std::pair<const char*, std::string> texts[] = {
        {"lone continuation byte", "ab\x80"}, {"overlong form", "\xC0\xAF"},
        {"UTF-16 surrogate", "\xED\xA0\x80"}, {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"truncated sequence", "\xE6\xB8"},
    };
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        const Value placements[] = {
            Value(text),
            Value(ValueList{Value("fine"), Value(ValueList{Value(text)})}),
            Value(ValueMap{{"fine", Value(1)}, {text, Value()}}),
        };
        for (const Value& value : placements) {
            // The 0x42 marker shows that encodeTo appends to `out`. After the throw, the buffer
            // must still hold exactly that one byte.
            Bytes out{0x42};
            EXPECT_THROW(encodeTo(value, out), std::invalid_argument);
            EXPECT_EQ(out, Bytes{0x42});
        }
        EXPECT_THROW(encodeMethodCall(text, Value()), std::invalid_argument);
        EXPECT_THROW(encodeErrorReply(ChannelError{"code", text, Value()}), std::invalid_argument);
    }
}

// With 100 entries, the renamed key sits 89 keys after its twin "key10", so the duplicate check
// must span the whole map and not only neighbouring keys.
TEST(CodecTest, DuplicateKeysAreFoundInLargeMaps) {
    ValueMap map;
    for (int i = 0; i < 100; ++i) map.set("key" + std::to_string(i), Value(i));
    Bytes wire = encode(Value(map));
    EXPECT_TRUE(decode(wire).ok());
    // Rename the last key to the first one: same length, so the framing stays valid.
    const std::string last = "key99";
    const auto at = std::search(wire.begin(), wire.end(), last.begin(), last.end());
    ASSERT_NE(at, wire.end());
    std::copy_n(std::string("key10").begin(), 5, at);
    const auto result = decode(wire);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, DecodeErrorKind::duplicateKey);
}

// A call round-trips through its envelope. Each reply envelope then decodes to the matching
// MethodReply, and an empty wire decodes to not-implemented.
TEST(MethodCodecTest, CallsAndRepliesRoundTrip) {
    const Value arguments(ValueMap{{"runtimeConfiguration", Value("{}")}, {"captureMode", Value("tun")}});
    const auto call = decodeMethodCall(encodeMethodCall("connect", arguments));
    ASSERT_TRUE(call.ok());
    EXPECT_EQ(call.value(), (MethodCall{"connect", arguments}));

    struct Row {
        const char* name;
        Bytes wire;
        MethodReply expected;
    };
    const Row rows[] = {
        {"success", encodeSuccessReply(Value("connected")), MethodReply::success(Value("connected"))},
        {"success without a value", encodeSuccessReply(Value()), MethodReply::success(Value())},
        {"error",
         encodeErrorReply({"operation_in_progress", "Another proxy operation is still running.", {}}),
         MethodReply::failure({"operation_in_progress", "Another proxy operation is still running.", {}})},
        {"error with details", encodeErrorReply({"c", "m", Value(ValueList{Value(1)})}),
         MethodReply::failure({"c", "m", Value(ValueList{Value(1)})})},
        {"not implemented", {}, MethodReply::notImplemented()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decodeReply(row.wire), row.expected);
    }
}

// Inputs whose values decode but break the call or reply layout give invalidEnvelope. A missing
// part gives truncated, and extra bytes give trailingData.
TEST(MethodCodecTest, MalformedEnvelopesAreRefused) {
    using K = DecodeErrorKind;
    struct CallRow {
        const char* name;
        Bytes input;
        K kind;
    };
    // A call is a method-name string followed by one argument value. An int32 in the name's place
    // is therefore an envelope fault, not a value fault.
    const CallRow calls[] = {
        {"method name not a string", bytesOf({0x03, 1, 0, 0, 0, 0x00}), K::invalidEnvelope},
        {"argument missing", bytesOf({0x06, 0x01, 'm'}), K::truncated},
        {"trailing data", bytesOf({0x06, 0x01, 'm', 0x00, 0x00}), K::trailingData},
        {"invalid UTF-8 method", bytesOf({0x06, 0x01, 0x80, 0x00}), K::invalidUtf8},
    };
    for (const auto& row : calls) {
        SCOPED_TRACE(row.name);
        const auto result = decodeMethodCall(row.input);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, row.kind);
    }

    struct ReplyRow {
        const char* name;
        Bytes input;
        K kind;
    };
    // A reply starts with a ReplyMarker, and any other first byte is invalidEnvelope. A success
    // carries one value; an error carries a code string, a message and details. The "error without
    // details" row has a code and an empty message but nothing after them.
    const ReplyRow replies[] = {
        {"unknown marker", bytesOf({0x02, 0x00}), K::invalidEnvelope},
        {"success without a value", bytesOf({0x00}), K::truncated},
        {"error code not a string", bytesOf({0x01, 0x00, 0x06, 0x00, 0x00}), K::invalidEnvelope},
        {"error without details", bytesOf({0x01, 0x06, 0x01, 'c', 0x06, 0x00}), K::truncated},
        {"trailing data", bytesOf({0x00, 0x00, 0x00}), K::trailingData},
    };
    for (const auto& row : replies) {
        SCOPED_TRACE(row.name);
        const MethodReply reply = decodeReply(row.input);
        // decodeReply reports failure inside the MethodReply itself, so the kind is read from its
        // decodeError.
        ASSERT_TRUE(reply.isUndecodable());
        EXPECT_EQ(reply.decodeError.kind, row.kind);
    }
}

}  // namespace
}  // namespace orvanel::engine
