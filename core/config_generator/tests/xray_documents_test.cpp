#include "core/config_generator/xray_documents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/config_generator/node_values.h"
#include "core/config_generator/testing/longest_tun_node.h"

namespace orvanel::xray {
namespace {

// The ceiling rests on two facts: no single byte of text is written longer than a control
// byte, and the longest node within the rules gives a document of exactly the ceiling.
TEST(XrayDocumentsTest, TheLongestTunDocumentIsTheCeiling) {
    for (int byte = 0; byte < 0x80; ++byte) {
        const std::string written = encode(Document(std::string(1, static_cast<char>(byte))));
        EXPECT_LE(written.size(), 2 + 6u) << byte;  // the quotation marks and "\u00XX"
    }
    for (const std::string text : {"é", "香", "🚀"}) EXPECT_EQ(encode(Document(text)).size(), 2 + text.size());

    const NodeSettings longest = testing::longestTunNode();
    const auto meetsTheRules = [](const NodeSettings& node) { return meetsTheNodeRules(valuesOf(node)); };
    ASSERT_EQ(longest.address.size(), 254u);
    ASSERT_TRUE(meetsTheRules(longest));
    // The address is the longest the rules allow.
    NodeSettings longerAddress = longest;
    longerAddress.address.insert(0, "a");
    EXPECT_FALSE(meetsTheRules(longerAddress));
    const std::size_t rule = writeTunDocument(Routing::rule, longest).size();
    const std::size_t global = writeTunDocument(Routing::global, longest).size();
    EXPECT_EQ(std::max(rule, global), kMaxTunDocumentSize);

    // One byte past the bound in any text, and the document is past the ceiling.
    for (auto field : {&NodeSettings::uuid, &NodeSettings::flow, &NodeSettings::serverName,
                       &NodeSettings::publicKey, &NodeSettings::shortId}) {
        NodeSettings past = longest;
        (past.*field).push_back('\x01');
        EXPECT_FALSE(meetsTheRules(past));
        EXPECT_GT(writeTunDocument(Routing::rule, past).size(), kMaxTunDocumentSize);
    }
}

}  // namespace
}  // namespace orvanel::xray
