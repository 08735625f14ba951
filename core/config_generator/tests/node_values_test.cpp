#include "core/config_generator/node_values.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orvanel::xray {
namespace {

TEST(NodeValuesTest, NodeAddresses) {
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
    for (const char* text : {"api", "listen", "metrics", "reverse", "observatory", "\"api", "x\"listen",
                             "a\"b\"reverse", "\\\"api"}) {
        EXPECT_FALSE(isTunDocumentText(text)) << text;
    }
    for (const char* text : {"", "apis", "API", "xapi", "api\"", "\"api\"", "listen\\", "www.example.com",
                             "0123abcd", "xtls-rprx-vision"}) {
        EXPECT_TRUE(isTunDocumentText(text)) << text;
    }
}

// The bound counts bytes of UTF-8, whatever the characters.
TEST(NodeValuesTest, NodeTextBound) {
    std::string wide;
    while (wide.size() + 3 <= kMaxNodeText) wide += "香";
    wide.resize(kMaxNodeText, 'a');
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {std::string(kMaxNodeText, 'a'), true},
        {std::string(kMaxNodeText, '\x01'), true},
        {wide, true},
        {std::string(kMaxNodeText + 1, 'a'), false},
        {wide + "é", false},
        {"listen", false},
    };
    for (const auto& [text, admitted] : cases) EXPECT_EQ(isNodeText(text), admitted) << text.size();
}

}  // namespace
}  // namespace orvanel::xray
