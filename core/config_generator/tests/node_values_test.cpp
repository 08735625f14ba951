/*
 * Table-driven tests of the node value rules. They cover address forms, including IPv6 shortening,
 * host-name limits and text the core would read as a prefix, a list, a port or a path. They also
 * cover the forbidden-fragment check with escaped and unescaped quotes, and the byte bound on
 * UTF-8 text. Finally, meetsTheNodeRules is tested on a passing base node changed one value at a
 * time. Each failing row reports its input.
 */
#include "core/config_generator/node_values.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orvanel::xray {
namespace {

// Labels of 63, 63, 63 and 61 bytes plus three dots make 253 bytes, and the final dot makes 254.
// This is the longest text isHostName admits, and the same address longestTunNode uses.
const std::string kLongestHostName =
    std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd') + ".";

TEST(NodeValuesTest, NodeAddresses) {
    // Each row pairs an input with whether isNodeAddress admits it. The rows cover IPv4, full and
    // shortened IPv6, non-ASCII and punycode labels, and the length limits on either side. They
    // also cover brackets, zones, ports, "env:" and "geosite:" prefixes, commas, paths and
    // slashes.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"203.0.113.10", true},
        {"2001:db8::1", true},
        {"2001:0db8:0000:0000:0000:0000:0000:0001", true},
        {"::", true},
        {"::ffff:203.0.113.10", true},
        {"edge_1.hk1.example.net.", true},
        {"例子.测试", true},
        {"relay", true},
        {"xn--fiqs8s.example", true},
        {std::string(63, 'a') + ".example", true},
        // 253 bytes, 254 with the final dot: the longest TUN document rests on this limit.
        {kLongestHostName, true},
        {kLongestHostName.substr(0, 253), true},
        {"a" + kLongestHostName, false},
        {("a" + kLongestHostName).substr(0, 254), false},
        {"", false},
        {".", false},
        {"a..example", false},
        {".example", false},
        {std::string(64, 'a') + ".example", false},
        {std::string(254, 'a'), false},
        {"edge*.example.net", false},
        {"a,b.example", false},
        {"a .example", false},
        {"env:USERPROFILE", false},
        {"geosite:cn", false},
        {"203.0.113.10:443", false},
        {"[2001:db8::1]", false},
        {"1:2", false},
        {"::1.2", false},
        {"fe80::1%eth0", false},
        {"2001:db8::1::2", false},
        {"1:2:3:4:5:6:7:8:9", false},
        {"1:2:3:4:5:6:7:8::", false},
        {"2001:db8:", false},
        {"::ffff:203.0.113.256", false},
        {"12345::1", false},
        {"/etc/passwd", false},
        {"C:\\x.dat", false},
        {"203.0.113.0/24", false},
    };
    for (const auto& [text, admitted] : cases) EXPECT_EQ(isNodeAddress(text), admitted) << text;

    EXPECT_TRUE(isIpv4Address("255.255.255.255"));
    for (const char* text : {"256.1.1.1", "01.2.3.4", "1.2.3", "1.2.3.4.", "1.2.3.4.5", "a.b.c.d"}) {
        EXPECT_FALSE(isIpv4Address(text)) << text;
    }
}

// A string value that would read as one of the service's forbidden fragments.
TEST(NodeValuesTest, TextThatWouldWriteAForbiddenFragment) {
    // Each text either is a forbidden name or ends with a quote followed by one. The last has a
    // backslash before the quote, and since the match is a plain substring search, the escape does
    // not prevent it.
    for (const char* text : {"api", "listen", "metrics", "reverse", "observatory", "\"api", "x\"listen",
                             "a\"b\"reverse", "\\\"api"}) {
        EXPECT_FALSE(isTunDocumentText(text)) << text;
    }
    // Accepted: the case differs, the name is part of a longer word, or the quote follows the
    // name. In each case the name is not directly followed by the writer's closing quote.
    for (const char* text : {"", "apis", "API", "xapi", "api\"", "\"api\"", "listen\\", "www.example.com",
                             "0123abcd", "xtls-rprx-vision"}) {
        EXPECT_TRUE(isTunDocumentText(text)) << text;
    }
}

// The bound counts bytes of UTF-8, whatever the characters; bytes that are no UTF-8 are no
// node text, since the documents' writer cannot write them.
TEST(NodeValuesTest, NodeTextBound) {
    // The loop stops at 1023 bytes (341 three-byte characters), and the resize adds one 'a' to
    // reach exactly 1024.
    std::string wide;
    while (wide.size() + 3 <= kMaxNodeText) wide += "香";
    wide.resize(kMaxNodeText, 'a');
    // Control bytes pass even though the writer escapes them to six bytes each; the bound counts
    // input bytes. Adding "é" to wide puts two bytes past the bound.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {std::string(kMaxNodeText, 'a'), true},
        {std::string(kMaxNodeText, '\x01'), true},
        {wide, true},
        {std::string(kMaxNodeText + 1, 'a'), false},
        {wide + "é", false},
        {"listen", false},
        {"a\xFF", false},
        {"\xC3", false},
        {"\xED\xA0\x80", false},  // a surrogate
    };
    // The size is printed instead of the text, because several texts are unprintable or 1024 bytes
    // long.
    for (const auto& [text, admitted] : cases) EXPECT_EQ(isNodeText(text), admitted) << text.size();
}

// The one rule on a whole node: each value's own rule, and the forbidden names for the address
// too, which its form alone allows.
TEST(NodeValuesTest, NodeRules) {
    // Every rule passes here, and the empty short id shows that an empty text is allowed.
    const NodeValues base{.address = "203.0.113.10",
                          .port = 443,
                          .uuid = "b831381d-6324-4d53-ad4f-8cda48b30811",
                          .flow = "xtls-rprx-vision",
                          .serverName = "www.example.com",
                          .publicKey = "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0",
                          .shortId = ""};
    // One byte past kMaxNodeText; it is used by all five text rows.
    const std::string past(kMaxNodeText + 1, 'a');
    // Copies base and applies one change, so every refused node differs from a passing one by a
    // single value.
    const auto with = [&](auto change) {
        NodeValues node = base;
        change(node);
        return node;
    };
    // "api" has a valid address form, so the first refused row can only fail on the text rule.
    ASSERT_TRUE(isNodeAddress("api"));
    const std::vector<std::pair<const char*, NodeValues>> refused = {
        {"a forbidden name as the address", with([](auto& n) { n.address = "api"; })},
        {"an address of no host name's form", with([](auto& n) { n.address = "env:X"; })},
        {"an address that is no UTF-8", with([](auto& n) { n.address = "\xC3.example"; })},
        {"port 0", with([](auto& n) { n.port = 0; })},
        {"port 65536", with([](auto& n) { n.port = 65536; })},
        {"a user id past the bound", with([&](auto& n) { n.uuid = past; })},
        {"a flow past the bound", with([&](auto& n) { n.flow = past; })},
        {"a server name past the bound", with([&](auto& n) { n.serverName = past; })},
        {"a public key past the bound", with([&](auto& n) { n.publicKey = past; })},
        {"a short id past the bound", with([&](auto& n) { n.shortId = past; })},
        {"a forbidden name as the short id", with([](auto& n) { n.shortId = "x\"metrics"; })},
    };
    EXPECT_TRUE(meetsTheNodeRules(base));
    // The two ends of the port range, 1 and 65535, are both accepted.
    EXPECT_TRUE(meetsTheNodeRules(with([](auto& n) { n.port = 1; })));
    EXPECT_TRUE(meetsTheNodeRules(with([](auto& n) { n.port = 65535; })));
    for (const auto& [name, node] : refused) EXPECT_FALSE(meetsTheNodeRules(node)) << name;
}

}  // namespace
}  // namespace orvanel::xray
