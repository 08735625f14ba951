#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/client/platform/testing/fake_vpn_platform.h"
#include "apps/client/services/windows_tunnel_service.h"
#include "core/api_client/testing/percent_encoded.h"
#include "core/api_client/vless_subscription_parser.h"
#include "core/app_core/base64.h"
#include "core/app_core/failures.h"
#include "core/app_core/json.h"
#include "core/config_generator/testing/sample_lease.h"
#include "host/tun/tun_allowlist.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;

const Instant kContractNow = *parseIso8601("2026-06-01T12:00:00Z");
constexpr std::string_view kContractUuid = "b831381d-6324-4d53-ad4f-8cda48b30811";
constexpr std::string_view kContractKey = "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0";

// One subscription line: the host and port, the query after the fixed part, the name.
std::string NodeLine(std::string_view hostPort, std::string_view query, std::string_view name = "node",
                     std::string_view user = kContractUuid) {
    return "vless://" + std::string(user) + "@" + std::string(hostPort) + "?" + std::string(query) + "#" +
           std::string(name);
}

std::string RealityQuery(std::string_view sni = "www.example.com", std::string_view sid = "0123abcd") {
    return "encryption=none&flow=xtls-rprx-vision&security=reality&sni=" + std::string(sni) +
           "&fp=chrome&pbk=" + std::string(kContractKey) + "&sid=" + std::string(sid) + "&type=tcp";
}

// The one node a line yields through the real parser (as a base64 body, which is read the
// same whatever the scheme's letter case); nothing, and a failure, when it yields none.
std::optional<VlessNodeLease> ParsedNode(const std::string& line) {
    try {
        const auto nodes = VlessSubscriptionParser()
                               .parse(encodeBase64(line, Base64Alphabet::standard), kContractNow + 1h)
                               .nodes();
        EXPECT_EQ(nodes.size(), 1u);
        return nodes.front();
    } catch (const SubscriptionUnavailable&) {
        ADD_FAILURE() << "the parser yields no node";
        return std::nullopt;
    }
}

std::vector<std::string> TunDocumentsOf(const VlessNodeLease& lease) {
    WindowsTunnelService service(std::make_shared<testing::FakeVpnPlatform>(), XrayConfigGenerator{},
                                 [] { return kContractNow; });
    std::vector<std::string> documents;
    for (auto mode : {RoutingMode::rule, RoutingMode::global}) {
        documents.push_back(service.tunConfiguration(mode, lease, kContractNow));
    }
    return documents;
}

// The application's TUN documents are what the service accepts: a change on either side that
// breaks the other fails here.
TEST(TunContractTest, TheApplicationsTunDocumentsPassTheServicesChecks) {
    const VlessNodeLease lease = testing::sampleLease(kContractNow + 60s, "東京 \"1\"");
    for (const auto& text : TunDocumentsOf(lease)) {
        EXPECT_TRUE(tun::PassesTunAllowlist(text)) << text;
        EXPECT_TRUE(tun::ValidateTunDocument(text)) << text;
    }
}

// Node text as the subscription parser passes it on, odd forms included: every document the
// application writes for such a node passes the service's check.
TEST(TunContractTest, EveryNodeFormTheParserAcceptsPassesTheServicesChecks) {
    const std::string query = RealityQuery();
    std::vector<std::string> lines = {
        NodeLine("hk1.example.net:443", query, "香港 01 🇭🇰"),
        "vless://" + std::string(kContractUuid) + "@[2001:DB8::1]:8443/?" + query + "#v6",
        NodeLine("[::ffff:203.0.113.10]:443", query),
        NodeLine("203.0.113.10:443", query),
        "VLESS://B831381D-6324-4D53-AD4F-8CDA48B30811@HK1.Example.NET:443?" + query + "#upper",
        NodeLine("edge_1.example.net:443", query),
        NodeLine("hk1.example.net.:443", query),
        NodeLine("例子.测试:443", query),
        NodeLine("%E4%BE%8B%E5%AD%90.example:443", query),
        NodeLine("relay:1", query),
        NodeLine("hk1.example.net:443", "security=reality&sni=www.example.com&pbk=key&type=raw"),
        NodeLine("hk1.example.net:443", "security=reality&serverName=a.example&publicKey=key&shortId=ab"),
        NodeLine("hk1.example.net:443", RealityQuery("www.example.com", "")),
        NodeLine("hk1.example.net:443", "security=reality&sni=a&pbk=b&flow="),
        NodeLine("hk1.example.net:443", RealityQuery("www.example.com", "a+b") + "&sid=other"),
        NodeLine("hk1.example.net:443", query, "%E6%97%A5%E6%9C%AC%20%E4%B8%9C%E4%BA%AC"),
        NodeLine("hk1.example.net:443", query, "  US 01 | 100% 解锁 #2 🚀  "),
        NodeLine("jp.example.net:8443", query, "Tokyo%20%22A%22%091"),
        NodeLine("hk.node.example:443",
                 "type=tcp&security=reality&encryption=none&sni=www.example.com&pbk=key1&sid=01", "HK%201",
                 "0f2d1c4e-1111-4111-8111-000000000001"),
    };
    // Text that the document must escape, or that is not ASCII, as the REALITY server name
    // and short id, the public key and the flow.
    std::vector<std::string> oddTexts;
    for (int c = 0x01; c <= 0x1F; ++c) oddTexts.emplace_back(1, static_cast<char>(c));
    for (const char* text : {"\x7F", "\"", "a\"b\\c/d", "\"\\\"", "\t\n\r\b\f\x01\x1F", "香港 01", "🇭🇰🚀",
                             "é\x7F\xC2\x80", "Tokyo \"A\"\t1", "</script>", "c:", "regexp:^/x", "/", "\\",
                             "\\u0041", "C:\\x", "file:x", "ext:x.dat:cn", "ext-site:x.dat:cn"}) {
        oddTexts.emplace_back(text);
    }
    oddTexts.emplace_back(std::string("a\0b", 3));
    for (const std::string& text : oddTexts) {
        const std::string encoded = testing::PercentEncodedBytes(text);
        lines.push_back(NodeLine("hk1.example.net:443", RealityQuery(encoded, encoded)));
        lines.push_back(
            NodeLine("hk1.example.net:443", "security=reality&sni=a&pbk=" + encoded + "&flow=" + encoded));
    }

    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const auto node = ParsedNode(line);
        if (!node) continue;
        for (const auto& text : TunDocumentsOf(*node)) {
            EXPECT_TRUE(tun::PassesTunAllowlist(text)) << text;
            EXPECT_TRUE(tun::ValidateTunDocument(text)) << text;
        }
    }
}

// Where the parser is more lenient than the service, the service refuses the node's
// documents: an address that is neither a host name nor an IP address, which the core would
// resolve (or read from its environment) rather than take as text.
TEST(TunContractTest, AnAddressThatIsNoHostIsRefused) {
    std::vector<std::string> lines;
    for (const char* host : {"edge*.example.net", "a,b.example", "[::1.2]", "a..example"}) {
        lines.push_back(NodeLine(std::string(host) + ":443", RealityQuery()));
    }
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const auto node = ParsedNode(line);
        if (!node) continue;
        for (const auto& text : TunDocumentsOf(*node)) {
            EXPECT_TRUE(tun::PassesTunAllowlist(text)) << text;
            EXPECT_FALSE(tun::ValidateTunDocument(text)) << text;
        }
    }
}

}  // namespace
}  // namespace orvanel
