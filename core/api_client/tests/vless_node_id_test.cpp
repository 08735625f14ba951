// Node ids are remembered across refreshes, so the writer of their digest input must keep
// writing exactly what nlohmann::json's dump() writes for the same array.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <string>
#include <vector>

#include "core/api_client/testing/percent_encoded.h"
#include "core/api_client/vless_subscription_parser.h"
#include "core/api_client/vless_text.h"
#include "core/app_core/base64.h"
#include "core/app_core/json.h"

namespace orvanel {
namespace {

// A fixed expiry keeps each parse deterministic.
const Instant kNodeExpiry = *parseIso8601("2026-06-02T12:00:00Z");

// For SHA-256, EVP_Digest sets `length` to 32. Each byte becomes two lower-case hex digits, high
// nibble first, so 0xAB is written "ab".
std::string sha256Hex(const std::string& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr), 1);
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

// Every control character from 0x00 to 0x1F alone, plus quotes, backslashes, slash, DEL, non-ASCII
// UTF-8 and markup: cases where JSON writers could escape differently.
std::vector<std::string> trickyStrings() {
    std::vector<std::string> texts;
    for (int c = 0x00; c <= 0x1F; ++c) texts.emplace_back(1, static_cast<char>(c));
    for (const char* text : {"\x7F", "\"", "\\", "/", "\\\"", "\"\\\"", "a\"b\\c/d", "\t\n\r\b\f\x01\x1F",
                             "香港 01", "🇭🇰🚀", "é\x7F\xC2\x80", "Tokyo \"A\"\t1", "</script>", "\\u0041"}) {
        texts.emplace_back(text);
    }
    // The explicit length 3 keeps the embedded NUL, which a plain C string would cut off.
    texts.emplace_back(std::string("a\0b", 3));
    return texts;
}

TEST(VlessNodeIdTest, DigestInputIsWrittenAsNlohmannDumpsIt) {
    constexpr std::string_view kUuid = "B831381D-6324-4D53-AD4F-8CDA48B30811";
    for (const std::string& text : trickyStrings()) {
        // Control bytes and NUL show up in the trace as readable percent escapes.
        SCOPED_TRACE(testing::PercentEncodedBytes(text));

        std::string written;
        vless_text::appendJsonString(written, text);
        EXPECT_EQ(written, OrderedJson(text).dump());

        // The same text in the name and the short id, through the whole parser.
        const std::string name = "<" + text + ">";
        // The same text travels percent-encoded as the sid and, wrapped in angle brackets, as the
        // fragment name.
        const std::string line = "vless://" + std::string(kUuid) +
                                 "@jp.example.net:8443?security=reality&sni=www.example.com&pbk=key&sid=" +
                                 testing::PercentEncodedBytes(text) + "#" +
                                 testing::PercentEncodedBytes(name);
        const auto nodes = VlessSubscriptionParser()
                               .parse(encodeBase64(line, Base64Alphabet::standard), kNodeExpiry)
                               .nodes();
        ASSERT_EQ(nodes.size(), 1u);
        // The expected digest input: name, host, port, the UUID in lower case, sni, pbk, sid and
        // flow. The flow is absent from the line, so the parser supplies it.
        const OrderedJson input =
            OrderedJson::array({name, "jp.example.net", 8443, "b831381d-6324-4d53-ad4f-8cda48b30811",
                                "www.example.com", "key", text, "xtls-rprx-vision"});
        // The id is the prefix, the hex digest of the dumped array, and the -1 suffix for this
        // single node.
        EXPECT_EQ(nodes.front().id, "subscription-node-" + sha256Hex(input.dump()) + "-1");
    }
}

}  // namespace
}  // namespace orvanel
