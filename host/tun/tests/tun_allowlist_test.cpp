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
}

// The service runs the core as LocalSystem: no text of a request may name a file for it to
// write (the TLS key log) or read (asset files), at any depth.
TEST(TunAllowlistTest, FileReferencesAreRefused) {
    const std::string realityEnd = R"("shortId":"0123abcd")";
    // The node's address, which the core resolves (and reads "env:" from): only its form
    // refuses these.
    const auto asAddress = [](const std::string& json) {
        return Edited(R"("address":"203.0.113.10")", R"("address":)" + json);
    };
    const auto asServerName = [](const std::string& json) {
        return Edited(R"("serverName":"www.example.com")", R"("serverName":)" + json);
    };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"key log to a system path", Edited(realityEnd, realityEnd + R"(,"masterKeyLog":"/etc/cron.d/x")")},
        {"key log to a relative path", Edited(realityEnd, realityEnd + R"(,"MasterKeyLOG":"keys.txt")")},
        {"UNC path", asAddress(R"("\\\\203.0.113.9\\share\\k.log")")},
        {"drive path", asAddress(R"("C:\\Windows\\Temp\\x.dat")")},
        {"drive path with a slash", asAddress(R"("c:/Windows/Temp/x.dat")")},
        {"path from the root", asAddress(R"("/etc/passwd")")},
        {"path from the root, escaped", asAddress(R"("\u002fetc\u002fpasswd")")},
        {"file URL", asAddress(R"("file:///etc/passwd")")},
        {"file URL in capitals", asAddress(R"("FILE:///etc/passwd")")},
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

    // A host name that only looks like one is an address still.
    for (const std::string json : {R"("file.example.com")", R"("ext.example.com")"}) {
        EXPECT_TRUE(ValidateTunDocument(asAddress(json))) << json;
    }
    // The server name is text the core neither opens nor resolves: whatever it looks like,
    // it stays text.
    for (const std::string json :
         {R"("/etc/passwd")", R"("\\\\203.0.113.9\\share")", R"("C:\\x.dat")", R"("file:///etc/passwd")",
          R"("ext:evil.dat:cn")", R"("198.18.0.1/30")", R"("c:")", R"("regexp:^/x")"}) {
        EXPECT_TRUE(ValidateTunDocument(asServerName(json))) << json;
    }
}

// Only the application's members are admitted, so the largest documents the check meets are
// a permitted list grown to the 4 MiB a request may carry, and an object of one permitted
// member repeated 340,000 times, which only the duplicate test refuses. Neither may cost
// more than linear time: the check runs under the service's state mutex, which every other
// client then waits for.
TEST(TunAllowlistTest, AnObjectOfManyMembersIsCheckedInLinearTime) {
    const std::string domainRule = R"("domain":["geosite:cn"])";
    std::string domains = R"("domain":["geosite:cn")";
    const std::string entry = R"(,"hk1.example.net")";
    const std::string duplicate = R"(,"type":"field")";
    // Room is left for the duplicate below.
    while (kRule.size() - domainRule.size() + domains.size() + entry.size() + 1 + duplicate.size() <=
           kMaxTunPayload) {
        domains += entry;
    }
    const std::string longList = Edited(domainRule, domains + "]");
    ASSERT_GT(longList.size(), kMaxTunPayload - entry.size() - duplicate.size());
    const std::string longListAndDuplicate = Edited(domainRule, domains + "]" + duplicate);
    ASSERT_LE(longListAndDuplicate.size(), kMaxTunPayload);

    std::string members = R"("port":53)";
    for (int i = 1; i < 340'000; ++i) members += R"(,"port":53)";
    const std::string manyMembers = Edited(R"("port":53)", members);
    ASSERT_LE(manyMembers.size(), kMaxTunPayload);

    // Process CPU time (std::clock is wall time on Windows), with a generous bound for
    // unoptimised and sanitized builds (the optimised figures, tens of milliseconds, are the
    // benchmark's): comparing every pair of names takes minutes.
    const auto cpuSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    };
    double before = cpuSeconds();
    EXPECT_TRUE(ValidateTunDocument(longList));
    EXPECT_LT(cpuSeconds() - before, 10.0);
    before = cpuSeconds();
    EXPECT_FALSE(ValidateTunDocument(manyMembers));
    EXPECT_LT(cpuSeconds() - before, 10.0);

    // The long list with one duplicate member after it.
    EXPECT_FALSE(ValidateTunDocument(longListAndDuplicate));
}

// What the core makes of a value depends on its place: it splits a rule list given as one
// string at commas, drops a leading "!" before it looks for an asset file, reads "ext-site:"
// as "ext:", reads "env:" addresses from the environment, posts to a rule's webhook, and
// takes socket options only a privileged process may set. None of these forms is the
// application's, and neither is any member or value out of its place.
TEST(TunAllowlistTest, FormsAndPlacesTheApplicationDoesNotWriteAreRefused) {
    const std::string domains = R"("domain":["geosite:cn"])";
    const std::string addresses = R"("ip":["geoip:private","geoip:cn"])";
    const std::string nodeAddress = R"("address":"203.0.113.10")";
    const std::string stream = R"("network":"tcp","security":"reality",)";
    const std::string direct = R"({"tag":"direct","protocol":"freedom"})";
    const std::string dnsOut =
        R"({"tag":"dns-out","protocol":"dns","settings":{"rules":[{"action":"hijack"}]}})";
    const std::string lastRule = R"({"type":"field","network":"tcp,udp","outboundTag":"proxy"})";
    const auto withRule = [&](const std::string& members) {
        return Edited(lastRule, "{" + members + R"(,"outboundTag":"direct"},)" + lastRule);
    };
    const auto asAddress = [&](const std::string& json) {
        return Edited(nodeAddress, R"("address":)" + json);
    };

    const std::vector<std::pair<const char*, std::string>> cases = {
        // The core's other readings of rule lists and DNS names.
        {"domain rules as one string",
         Edited(domains, R"("domain":"geosite:cn,ext:../../../../Users/Public/x.dat:cn")")},
        {"ip rules as one string", Edited(addresses, R"("ip":"geoip:private,ext-ip:../x.dat:cn")")},
        {"comma-joined rules in a list", Edited(domains, R"("domain":["geosite:cn,ext:x.dat:cn"])")},
        {"ip rule led by !", Edited(addresses, R"("ip":["!ext:custom.dat:cn"])")},
        {"ip rule led by ! and geoip", Edited(addresses, R"("ip":["!geoip:cn"])")},
        {"ext-site rule", Edited(domains, R"("domain":["ext-site:x.dat:cn"])")},
        {"geosite attribute", Edited(domains, R"("domain":["geosite:cn@ads"])")},
        {"other domain matchers",
         Edited(domains, R"("domain":["regexp:.*","full:a.example","domain:a.example"])")},
        {"geoip among domains", Edited(domains, R"("domain":["geoip:cn"])")},
        {"geosite among addresses", Edited(addresses, R"("ip":["geosite:cn"])")},
        {"DNS hosts of asset form", WithDnsMember(R"("hosts":{"ext-site:x.dat:cn":"203.0.113.9"})")},
        {"DNS hosts of plain form", WithDnsMember(R"("hosts":{"a.example":"203.0.113.9"})")},
        {"DNS server by name",
         Edited(R"("https://8.8.8.8/dns-query")", R"("https://dns.example/dns-query")")},
        {"DNS server of another scheme", Edited(R"("https://8.8.8.8/dns-query")", R"("tcp://8.8.8.8")")},
        {"DNS server as an object",
         Edited(R"("https://8.8.8.8/dns-query")", R"({"address":"8.8.8.8","domains":["ext:x.dat:cn"]})")},
        {"sniffing exclusions",
         Edited(R"("routeOnly":true)", R"("routeOnly":true,"domainsExcluded":["ext:x.dat:cn"])")},
        {"sniffing of fakedns", Edited(R"("destOverride":["http")", R"("destOverride":["fakedns")")},
        // Members the application never writes.
        {"rule webhook", withRule(R"("type":"field","webhook":{"url":"https://203.0.113.9/x"})")},
        {"rule of another matcher", withRule(R"("type":"field","user":["a"])")},
        {"socket mark", Edited(stream, stream + R"("sockopt":{"mark":255},)")},
        {"custom socket options",
         Edited(stream, stream + R"("sockopt":{"customSockopt":[{"level":"1","opt":"36","value":"1"}]},)")},
        {"freedom redirect",
         Edited(direct, R"({"tag":"direct","protocol":"freedom","settings":{"redirect":"127.0.0.1:22"}})")},
        {"freedom with empty settings",
         Edited(direct, R"({"tag":"direct","protocol":"freedom","settings":{}})")},
        {"user email", Edited(R"("encryption":"none")", R"("encryption":"none","email":"a@b")")},
        // Addresses: the core reads "env:" there.
        {"env address", asAddress(R"("env:USERPROFILE")")},
        {"escaped env address", asAddress(R"("\u0065nv:USERPROFILE")")},
        {"address with a port", asAddress(R"("203.0.113.10:443")")},
        {"bracketed address", asAddress(R"("[2001:db8::1]")")},
        {"IPv6 with a zone", asAddress(R"("fe80::1%eth0")")},
        {"IPv6 shortened twice", asAddress(R"("2001:db8::1::2")")},
        {"IPv6 of nine groups", asAddress(R"("1:2:3:4:5:6:7:8:9")")},
        {"IPv6 with a bad IPv4 tail", asAddress(R"("::ffff:203.0.113.256")")},
        {"address list", asAddress(R"("a.example,b.example")")},
        {"host name with a space", asAddress(R"("a .example")")},
        {"empty address", asAddress(R"("")")},
        {"empty label", asAddress(R"("a..example")")},
        {"adapter resolver by env", Edited(R"("dns":["1.1.1.1")", R"("dns":["env:X")")},
        {"gateway without prefix", Edited(R"("198.18.0.1/30")", R"("198.18.0.1")")},
        {"gateway prefix too long", Edited(R"("198.18.0.1/30")", R"("198.18.0.1/33")")},
        {"IPv6 gateway prefix too long", Edited(R"("fdfe:dcba:9876::1/126")", R"("fdfe:dcba:9876::1/129")")},
        {"address with a leading zero", Edited(R"("1.1.1.1","8.8.8.8")", R"("1.1.1.1","08.8.8.8")")},
        // Members valid elsewhere, out of place.
        {"hijack rules on the proxy", Edited(R"({"vnext":[)", R"({"rules":[{"action":"hijack"}],"vnext":[)")},
        {"servers on the DNS outbound",
         Edited(dnsOut, R"({"tag":"dns-out","protocol":"dns","settings":{"vnext":[]}})")},
        {"stream settings on direct",
         Edited(direct, R"({"tag":"direct","protocol":"freedom","streamSettings":{"network":"tcp"}})")},
        {"tag of another kind", Edited(direct, R"({"tag":"proxy","protocol":"freedom"})")},
        {"outbound without tag", Edited(direct, R"({"protocol":"freedom"})")},
        {"REALITY settings in the outbound",
         Edited(R"("tag":"direct","protocol":"freedom")",
                R"("tag":"direct","protocol":"freedom","realitySettings":{"serverName":"a"})")},
        {"sniffing in the adapter", Edited(R"("mtu":1500,)", R"("mtu":1500,"sniffing":{"enabled":true},)")},
        {"mtu in the inbound", Edited(R"("tag":"tun-in",)", R"("tag":"tun-in","mtu":1500,)")},
        {"log level in dns", WithDnsMember(R"("loglevel":"warning")")},
        {"servers in routing",
         Edited(R"("domainStrategy":"IPIfNonMatch")",
                R"("domainStrategy":"IPIfNonMatch","servers":["https://1.1.1.1/dns-query"])")},
        {"address in the user",
         Edited(R"("encryption":"none")", R"("encryption":"none","address":"a.example")")},
        {"a routing rule as the DNS outbound's", Edited(R"({"action":"hijack"})", lastRule)},
        {"rule to the block outbound", Edited(R"("outboundTag":"dns-out")", R"("outboundTag":"block")")},
        {"rule from the TUN inbound",
         Edited(R"("inboundTag":["dns-internal"])", R"("inboundTag":["tun-in"])")},
        {"DoH server as the node address", asAddress(R"("https://1.1.1.1/dns-query")")},
        {"CIDR as the node address", asAddress(R"("203.0.113.0/24")")},
        // Fixed values and types.
        {"another log level", Edited(R"("loglevel":"warning")", R"("loglevel":"debug")")},
        {"another query strategy", Edited(R"("UseIPv4")", R"("UseIP")")},
        {"another fingerprint", Edited(R"("fingerprint":"chrome")", R"("fingerprint":"random")")},
        {"another transport", Edited(R"("network":"tcp","security")", R"("network":"ws","security")")},
        {"another MTU", Edited(R"("mtu":1500)", R"("mtu":9000)")},
        {"MTU as a float", Edited(R"("mtu":1500)", R"("mtu":1500.0)")},
        {"port as text", Edited(R"("port":53)", R"("port":"53")")},
        {"port as a range", Edited(R"("port":53)", R"("port":"1-65535")")},
        {"port out of range", Edited(R"("port":443)", R"("port":65536)")},
        {"negative port", Edited(R"("port":443)", R"("port":-1)")},
        {"switch as text", Edited(R"("enabled":true)", R"("enabled":"true")")},
        {"switch as a number", Edited(R"("routeOnly":true)", R"("routeOnly":1)")},
        {"null user id", Edited(R"("id":"b831381d-6324-4d53-ad4f-8cda48b30811")", R"("id":null)")},
        {"user id as a list", Edited(R"("id":"b831381d-6324-4d53-ad4f-8cda48b30811")", R"("id":["a"])")},
        {"list nested in a rule list", Edited(domains, R"("domain":[["geosite:cn"]])")},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_TRUE(nlohmann::json::accept(text)) << name;  // refused for what it says, not its syntax
        EXPECT_TRUE(PassesTunAllowlist(text)) << name;
        EXPECT_FALSE(ValidateTunDocument(text)) << name;
    }
}

// The forms the check admits at the places the core interprets, beyond the values of the
// application's own documents.
TEST(TunAllowlistTest, TheFormsOfInterpretedPlacesAreAdmitted) {
    const auto asAddress = [](const std::string& json) {
        return Edited(R"("address":"203.0.113.10")", R"("address":)" + json);
    };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"ip rules", Edited(R"("ip":["geoip:private","geoip:cn"])",
                            R"("ip":["10.0.0.0/8","2001:db8::/32","203.0.113.9","::1","geoip:private"])")},
        {"domain rules", Edited(R"("domain":["geosite:cn"])",
                                R"("domain":["geosite:category-ads_all","a.example","xn--fiqs8s.example"])")},
        {"IPv6 address", asAddress(R"("2001:db8::1")")},
        {"full IPv6 address", asAddress(R"("2001:0db8:0000:0000:0000:0000:0000:0001")")},
        {"IPv6 with an IPv4 tail", asAddress(R"("::ffff:203.0.113.10")")},
        {"host name with an underscore and a final dot", asAddress(R"("edge_1.hk1.example.net.")")},
        {"internationalised host name", asAddress(R"("例子.测试")")},
        {"single-label host name", asAddress(R"("relay")")},
        {"members in another order",
         Edited(R"({"tag":"direct","protocol":"freedom"})", R"({"protocol":"freedom","tag":"direct"})")},
        {"protocol after the settings",
         Edited(R"({"tag":"dns-out","protocol":"dns","settings":{"rules":[{"action":"hijack"}]}})",
                R"({"settings":{"rules":[{"action":"hijack"}]},"tag":"dns-out","protocol":"dns"})")},
    };
    for (const auto& [name, text] : cases) EXPECT_TRUE(ValidateTunDocument(text)) << name;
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
