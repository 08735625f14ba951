#include "host/tun/tun_allowlist.h"

#include <gtest/gtest.h>

#include "core/config_generator/xray_contract.h"
#include "host/tun/tests/tun_test_support.h"
#include "host/tun/tun_frames.h"

namespace orvanel::tun {
namespace {

const std::string kRule = testing::ReadText(ORVANEL_TUN_GOLDEN_DIR "/tun_rule.json");
const std::string kGlobal = testing::ReadText(ORVANEL_TUN_GOLDEN_DIR "/tun_global.json");

// The rule document with one piece of text replaced; the piece must be there.
std::string Edited(const std::string& from, const std::string& to) {
    std::string text = kRule;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Adds a member to the "dns" object, a place without rules of its own.
std::string WithDnsMember(const std::string& member) {
    return Edited("\"queryStrategy\":\"UseIPv4\"", "\"queryStrategy\":\"UseIPv4\"," + member);
}

TEST(TunAllowlistTest, TheApplicationsDocumentsPassBothChecks) {
    for (const auto& text : {kRule, kGlobal}) {
        ASSERT_FALSE(text.empty());
        EXPECT_TRUE(PassesTunAllowlist(text));
        EXPECT_TRUE(ValidateTunDocument(text));
    }
}

TEST(TunAllowlistTest, SubstringRules) {
    for (const auto fragment : xray::kTunRequiredFragments) {
        std::string mangled(fragment);
        mangled.insert(mangled.size() - 1, "x");
        EXPECT_FALSE(PassesTunAllowlist(Edited(std::string(fragment), mangled))) << fragment;
    }
    for (const auto fragment : xray::kTunForbiddenFragments) {
        EXPECT_FALSE(PassesTunAllowlist(WithDnsMember(std::string(fragment) + ":1"))) << fragment;
        EXPECT_FALSE(PassesTunAllowlist(WithDnsMember("\"note\":" + std::string(fragment)))) << fragment;
    }
    EXPECT_FALSE(PassesTunAllowlist(Edited("\"protocol\":\"tun\"", "\"protocol\": \"tun\"")));
}

TEST(TunAllowlistTest, LengthLimits) {
    EXPECT_FALSE(PassesTunAllowlist(std::string(15, ' ')));
    EXPECT_FALSE(PassesTunAllowlist(std::string(16, ' ')));  // long enough, but nothing required in it
    std::string largest = kRule + std::string(kMaxTunPayload - kRule.size(), ' ');
    EXPECT_TRUE(PassesTunAllowlist(largest));
    EXPECT_TRUE(ValidateTunDocument(largest));
    largest.push_back(' ');
    EXPECT_FALSE(PassesTunAllowlist(largest));
    EXPECT_FALSE(ValidateTunDocument(largest));
}

TEST(TunAllowlistTest, StructureRefusals) {
    std::string deep = "\"deep\":";
    for (std::size_t i = 0; i < kMaxTunDocumentDepth; ++i) deep += "[";
    deep += std::string(kMaxTunDocumentDepth, ']');

    const std::vector<std::pair<const char*, std::string>> cases = {
        {"escaped listen", WithDnsMember(R"("\u006cisten":"0.0.0.0")")},
        {"listen in capitals", WithDnsMember(R"("Listen":"0.0.0.0")")},
        {"listen with a long s", WithDnsMember(R"("li\u017Ften":"0.0.0.0")")},
        {"api without case", WithDnsMember(R"("API":{})")},
        {"a member naming a file", WithDnsMember(R"("accessFile":"x")")},
        {"a member naming a path", WithDnsMember(R"("assetPATH":"x")")},
        {"duplicate member without case", WithDnsMember(R"("Tag":"x")")},
        {"duplicate exact member", Edited(R"("mtu":1500,)", R"("mtu":1500,"mtu":9000,)")},
        {"second inbound", Edited(R"("routeOnly":true}}])",
                                  R"("routeOnly":true}},{"tag":"s","protocol":"socks","port":1080}])")},
        {"port in the inbound",
         Edited(R"("tag":"tun-in","protocol":"tun",)", R"("tag":"tun-in","port":1,"protocol":"tun",)")},
        {"log with access",
         Edited(R"("loglevel":"warning")", R"("loglevel":"warning","access":"C:\\a.log")")},
        {"log level not a string", Edited(R"("loglevel":"warning")", R"("loglevel":3)")},
        {"unknown outbound protocol", Edited(R"("protocol":"blackhole")", R"("protocol":"socks")")},
        {"outbound without protocol",
         Edited(R"({"tag":"block","protocol":"blackhole"})", R"({"tag":"block"})")},
        {"ext asset", Edited(R"("geosite:cn")", R"("ext:evil.dat:cn")")},
        {"ext asset in capitals", Edited(R"("geosite:cn")", R"("EXT:evil.dat:cn")")},
        {"unknown top-level member", Edited(R"("routing":)", R"("stats":{},"routing":)")},
        {"top-level name in another case", Edited(R"("routing":)", R"("Routing":)")},
        {"no outbounds", Edited(R"("outbounds":[)", R"("outboundz":[)")},
        {"adapter of another name", Edited(R"("settings":{"name":"Orvanel",)",
                                           R"("settings":{"name":"Other","alias":{"name":"Orvanel"},)")},
        {"nesting too deep", WithDnsMember(deep)},
        {"trailing text", kRule + "{}"},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_TRUE(PassesTunAllowlist(text)) << name;  // only the structure refuses these
        EXPECT_FALSE(ValidateTunDocument(text)) << name;
    }
    EXPECT_FALSE(ValidateTunDocument(Edited("\"protocol\":\"tun\"", "\"protocol\": \"tun\"")));

    // One level less than the limit is fine.
    std::string deepEnough = "\"deep\":";
    deepEnough += std::string(kMaxTunDocumentDepth - 3, '[') + std::string(kMaxTunDocumentDepth - 3, ']');
    EXPECT_TRUE(ValidateTunDocument(WithDnsMember(deepEnough)));
}

}  // namespace
}  // namespace orvanel::tun
