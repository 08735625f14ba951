/*
 * Tests the configuration generator with a fixed lease and clock. Each document is compared byte
 * for byte with a golden file. The system-proxy texts are checked for how far the port sits after
 * its tag, and the TUN texts for the service's required and forbidden fragments and for matching
 * DNS lists. A row table checks which leases and probe ports are refused, and a last test checks
 * that lease text stays inside escaped string values.
 */
#include "core/config_generator/xray_config_generator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "core/app_core/failures.h"
#include "core/config_generator/testing/sample_lease.h"
#include "core/config_generator/xray_contract.h"
#include "core/config_generator/xray_documents.h"

namespace orvanel {
namespace {

using std::chrono::seconds;

// A fixed clock keeps expiry checks and the generated texts the same on every run. The dereference
// relies on parseIso8601 accepting this literal.
const Instant kNow = *parseIso8601("2026-06-01T12:00:00Z");
// Lies inside the probe's accepted range of 1024 to 65535 that the refusal table tests.
constexpr int kProbePort = 40123;

VlessNodeLease goldenLease() {
    // Expires 60 seconds after kNow, so it is usable. The lease passes its own name and id, so the
    // golden texts do not change if sampleLease's defaults change.
    return testing::sampleLease(kNow + seconds(60), "东京 01", "subscription-node-golden-1");
}

std::string golden(const std::string& name) {
    // Opened in binary mode so that no newline translation changes the bytes being compared.
    std::ifstream in(std::string(ORVANEL_XRAY_GOLDEN_DIR) + "/" + name, std::ios::binary);
    // A helper that returns a value cannot use ASSERT. A missing file gives an empty text, so the
    // comparison fails as well.
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The TUN text exactly as the tunnel service sends it; the map and the adapter settings,
// encoded, give the same text.
std::string tunText(RoutingMode mode, const VlessNodeLease& lease) {
    const XrayConfigGenerator generator;
    // The map and the adapter settings are built separately here and encoded. The result must
    // equal the text generateTunConfig returns, so the two paths cannot drift apart.
    OrderedJson document = generator.tunConfig(mode, lease, kNow, xray::kTunAdapterName);
    xray::appendTunAdapterSettings(document);
    const std::string text = generator.generateTunConfig(mode, lease, kNow);
    EXPECT_EQ(XrayConfigGenerator::encode(document), text);
    return text;
}

struct Document {
    const char* file;
    std::function<std::string()> generate;
};

std::vector<Document> documents() {
    // The lambdas capture the generator by copy, so they stay valid after this function returns.
    // The TUN rows need no capture because tunText makes its own generator.
    const XrayConfigGenerator generator;
    return {
        {"system_proxy_rule.json",
         [=] { return generator.generateSystemProxyConfig(RoutingMode::rule, goldenLease(), kNow); }},
        {"system_proxy_global.json",
         [=] { return generator.generateSystemProxyConfig(RoutingMode::global, goldenLease(), kNow); }},
        {"tun_rule.json", [] { return tunText(RoutingMode::rule, goldenLease()); }},
        {"tun_global.json", [] { return tunText(RoutingMode::global, goldenLease()); }},
        {"probe.json", [=] { return generator.generateProbeConfig(kProbePort, goldenLease(), kNow); }},
    };
}

TEST(XrayConfigGeneratorTest, DocumentsMatchTheGoldenTexts) {
    for (const auto& document : documents()) {
        SCOPED_TRACE(document.file);
        EXPECT_EQ(document.generate(), golden(document.file));
    }
}

TEST(XrayConfigGeneratorTest, SystemProxyPortsSitWhereTheHostLooks) {
    for (const char* file : {"system_proxy_rule.json", "system_proxy_global.json"}) {
        SCOPED_TRACE(file);
        const std::string text = golden(file);
        struct Inbound {
            std::string_view tag, port;
            std::size_t expectedOffset;
        };
        // The tag member (22 or 23 characters), then ',"listen":"127.0.0.1",' (22 characters).
        for (const Inbound& inbound : {Inbound{xray::kHttpTagFragment, xray::kHttpPortFragment, 44},
                                       Inbound{xray::kSocksTagFragment, xray::kSocksPortFragment, 45}}) {
            // The port is searched from the tag onward, so it is the one belonging to this
            // inbound. 44 = 22 + 22 for HTTP and 45 = 23 + 22 for SOCKS.
            const auto tagAt = text.find(inbound.tag);
            ASSERT_NE(tagAt, std::string::npos);
            const auto portAt = text.find(inbound.port, tagAt);
            ASSERT_NE(portAt, std::string::npos);
            EXPECT_EQ(portAt - tagAt, inbound.expectedOffset);
            // The exact offset pins the golden text. kPortMemberMaxOffset is the contract's limit,
            // which any future text must still respect.
            EXPECT_LE(portAt - tagAt, xray::kPortMemberMaxOffset);
        }
    }
}

TEST(XrayConfigGeneratorTest, TunTextsPassTheServiceAllowlist) {
    for (const char* file : {"tun_rule.json", "tun_global.json"}) {
        SCOPED_TRACE(file);
        const std::string text = golden(file);
        // Checked on the golden files, so a golden text that would fail the service's allowlist
        // cannot be committed unnoticed.
        for (const auto fragment : xray::kTunRequiredFragments) {
            EXPECT_NE(text.find(fragment), std::string::npos) << fragment;
        }
        for (const auto fragment : xray::kTunForbiddenFragments) {
            EXPECT_EQ(text.find(fragment), std::string::npos) << fragment;
        }
        // The adapter's resolvers are the document's DNS-over-HTTPS servers, in order.
        const auto document = parseJson(text);
        ASSERT_TRUE(document.has_value());
        const auto& servers = (*document)["dns"]["servers"];
        const auto& adapterDns = (*document)["inbounds"][0]["settings"]["dns"];
        ASSERT_EQ(servers.size(), 2u);
        ASSERT_EQ(adapterDns.size(), 2u);
        // Each adapter resolver is a bare host. Server i must be that same host with an https
        // prefix and a /dns-query path.
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(servers[i].get<std::string>(),
                      "https://" + adapterDns[i].get<std::string>() + "/dns-query");
        }
    }
}

TEST(XrayConfigGeneratorTest, RefusesUnusableLeasesAndProbePortsOutOfRange) {
    const XrayConfigGenerator generator;
    struct Row {
        const char* name;
        void (*change)(VlessNodeLease&);
        int probePort;
        bool accepted;
    };
    // An expiry equal to now is refused, so a lease must expire strictly after now. An empty
    // public key is refused, but an empty short id is accepted. The probe port range is 1024 to
    // 65535.
    const Row rows[] = {
        {"expiry equal to now", [](VlessNodeLease& l) { l.expiresAt = kNow; }, kProbePort, false},
        {"empty public key", [](VlessNodeLease& l) { l.publicKey.clear(); }, kProbePort, false},
        {"invalid UTF-8 in the server name", [](VlessNodeLease& l) { l.serverName = "a\xFF"; }, kProbePort,
         false},
        {"empty short id", [](VlessNodeLease& l) { l.shortId.clear(); }, kProbePort, true},
        {"probe port 1023", [](VlessNodeLease&) {}, 1023, false},
        {"probe port 1024", [](VlessNodeLease&) {}, 1024, true},
        {"probe port 65535", [](VlessNodeLease&) {}, 65535, true},
        {"probe port 65536", [](VlessNodeLease&) {}, 65536, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VlessNodeLease lease = goldenLease();
        row.change(lease);
        if (row.accepted) {
            // Every lease text is written, an empty short id included.
            std::string text;
            EXPECT_NO_THROW(text = generator.generateProbeConfig(row.probePort, lease, kNow));
            // The pattern ends with "}", so the short id must be the last member of its object,
            // written as is. An empty one must appear as an empty string.
            EXPECT_NE(text.find("\"shortId\":\"" + lease.shortId + "\"}"), std::string::npos) << text;
        } else {
            EXPECT_THROW(generator.generateProbeConfig(row.probePort, lease, kNow), NodeConfigurationInvalid);
        }
        // The lease checks hold for every document; the port range only for the probe.
        const bool leaseUsable = row.accepted || row.probePort != kProbePort;
        if (leaseUsable) {
            EXPECT_NO_THROW(generator.generateSystemProxyConfig(RoutingMode::rule, lease, kNow));
            EXPECT_NO_THROW(generator.tunConfig(RoutingMode::global, lease, kNow, xray::kTunAdapterName));
        } else {
            EXPECT_THROW(generator.generateSystemProxyConfig(RoutingMode::rule, lease, kNow),
                         NodeConfigurationInvalid);
            EXPECT_THROW(generator.tunConfig(RoutingMode::global, lease, kNow, xray::kTunAdapterName),
                         NodeConfigurationInvalid);
        }
    }
}

TEST(XrayConfigGeneratorTest, LeaseTextIsEscapedNeverStructure) {
    VlessNodeLease lease = goldenLease();
    lease.address = "节点.example";
    // Written raw, this text would close the string, end the object and add an "api" member, and
    // its trailing backslash would escape the closing quote.
    lease.shortId = "x\"},\"api\":{\"a\":\"\\";
    const std::string text =
        XrayConfigGenerator().generateSystemProxyConfig(RoutingMode::global, lease, kNow);
    EXPECT_NE(text.find("\"address\":\"节点.example\""), std::string::npos);
    EXPECT_NE(text.find(R"("shortId":"x\"},\"api\":{\"a\":\"\\")"), std::string::npos);
    const auto document = parseJson(text);
    ASSERT_TRUE(document.has_value());
    // The text parses, has no top-level "api" key and gives the short id back unchanged. This
    // shows the whole text stayed inside one string value.
    EXPECT_FALSE(document->contains("api"));
    EXPECT_EQ((*document)["outbounds"][0]["streamSettings"]["realitySettings"]["shortId"], lease.shortId);
}

}  // namespace
}  // namespace orvanel
