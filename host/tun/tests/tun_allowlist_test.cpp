#include "host/tun/tun_allowlist.h"

#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <random>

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

// The service runs the core as LocalSystem: no text of a request may name a file for it to
// write (the TLS key log) or read (asset files), at any depth.
TEST(TunAllowlistTest, FileReferencesAreRefused) {
    const std::string realityEnd = R"("shortId":"0123abcd")";
    // A value of a member that takes any text: only its form refuses it.
    const auto asServerName = [](const std::string& json) {
        return Edited(R"("serverName":"www.example.com")", R"("serverName":)" + json);
    };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"key log to a system path", Edited(realityEnd, realityEnd + R"(,"masterKeyLog":"/etc/cron.d/x")")},
        {"key log to a relative path", Edited(realityEnd, realityEnd + R"(,"MasterKeyLOG":"keys.txt")")},
        {"UNC path", asServerName(R"("\\\\203.0.113.9\\share\\k.log")")},
        {"drive path", asServerName(R"("C:\\Windows\\Temp\\x.dat")")},
        {"drive path with a slash", asServerName(R"("c:/Windows/Temp/x.dat")")},
        {"path from the root", asServerName(R"("/etc/passwd")")},
        {"path from the root, escaped", asServerName(R"("\u002fetc\u002fpasswd")")},
        {"file URL", asServerName(R"("file:///etc/passwd")")},
        {"file URL in capitals", asServerName(R"("FILE:///etc/passwd")")},
        {"ext asset", Edited(R"("geosite:cn")", R"("ext:evil.dat:cn")")},
        {"ext asset in capitals", Edited(R"("geosite:cn")", R"("EXT:evil.dat:cn")")},
        {"ext-domain rule", Edited(R"("geosite:cn")", R"("ext-domain:evil.dat:cn")")},
        {"ext-ip rule", Edited(R"("geoip:cn")", R"("Ext-IP:evil.dat:cn")")},
        {"deep in lists", WithDnsMember(R"("note":[[{"x":["\\\\host\\share"]}]])")},
        {"a member name", WithDnsMember(R"("hosts":{"ext:evil.dat:cn":"203.0.113.9"})")},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_TRUE(nlohmann::json::accept(text)) << name;  // refused for what it says, not its syntax
        EXPECT_TRUE(PassesTunAllowlist(text)) << name;
        EXPECT_FALSE(ValidateTunDocument(text)) << name;
    }

    // Text that only looks like it: an address with a prefix length, a host name, a rule.
    for (const std::string json : {R"("198.18.0.1/30")", R"("file.example.com")", R"("ext.example.com")",
                                   R"("c:")", R"("regexp:^/x")", R"("domain:file:")"}) {
        EXPECT_TRUE(ValidateTunDocument(asServerName(json))) << json;
    }
}

// One object with 340,000 members fills the 4 MiB a request may carry. The duplicate test
// must not compare every member with every other: the check runs under the service's state
// mutex, which every other client then waits for.
TEST(TunAllowlistTest, AnObjectOfManyMembersIsCheckedInLinearTime) {
    std::string members;
    for (int i = 0; i < 340'000; ++i) members += "\"m" + std::to_string(i) + "\":0,";
    members.pop_back();
    const std::string document = WithDnsMember("\"many\":{" + members + "}");
    ASSERT_LE(document.size(), kMaxTunPayload);

    // Process CPU time (std::clock is wall time on Windows), with a generous bound for
    // unoptimised and sanitized builds (the optimised figure, about 0.2 s, is the benchmark's):
    // comparing every pair of names takes minutes.
    const auto cpuSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    };
    const double before = cpuSeconds();
    EXPECT_TRUE(ValidateTunDocument(document));
    EXPECT_LT(cpuSeconds() - before, 10.0);

    // The last member repeats the first in another case.
    const std::string duplicated = WithDnsMember("\"many\":{" + members + ",\"M0\":1}");
    ASSERT_LE(duplicated.size(), kMaxTunPayload);
    EXPECT_FALSE(ValidateTunDocument(duplicated));
}

// The substring test's own search, against the library's on texts of few distinct bytes,
// where partial matches abound. Bytes above 127 among them: the search hashes bytes unsigned.
TEST(TunAllowlistTest, FragmentSearchFindsWhatFindFinds) {
    const std::string alphabet = {'a', '\xC5', 'b', '\x80'};
    std::mt19937 random(24);
    const auto text = [&](std::size_t size, std::size_t letters) {
        std::string out;
        for (std::size_t i = 0; i < size; ++i) out.push_back(alphabet[random() % letters]);
        return out;
    };
    for (int round = 0; round < 200'000; ++round) {
        const std::size_t letters = 1 + random() % alphabet.size();
        const std::string haystack = text(random() % 48, letters);
        const std::string needle = text(random() % 12, letters);
        ASSERT_EQ(ContainsFragment(haystack, needle), haystack.find(needle) != std::string::npos)
            << "'" << haystack << "' '" << needle << "'";
    }
}

}  // namespace
}  // namespace orvanel::tun
