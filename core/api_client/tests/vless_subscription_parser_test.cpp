/*
 * Runs VlessSubscriptionParser on bodies built from Line, whose default parts form one complete
 * reality node. Each test row changes a single part of that node. LineAcceptance parses each line
 * alone and either expects nothing or checks the single lease returned. BodyDecodingAndNaming
 * covers body encodings, line endings, default names and region codes, and tells the two kinds of
 * refusal apart by their cause. The last test fixes node ids, which must stay the same across
 * refreshes, including for repeated lines and lines whose user id differs only in case.
 */
#include "core/api_client/vless_subscription_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/api_client/testing/percent_encoded.h"
#include "core/app_core/base64.h"
#include "core/app_core/failures.h"
#include "core/config_generator/node_values.h"

namespace orvanel {
namespace {

// Every accepted lease must carry exactly this instant as expiresAt. The dereference assumes
// parseIso8601 accepts the text.
const Instant kExpiry = *parseIso8601("2026-06-02T12:00:00Z");
// Its version digit is 4 and its variant digit is a, so it passes the parser's UUID check. The
// rows that change one of those digits are refused.
constexpr std::string_view kUuid = "b831381d-6324-4d53-ad4f-8cda48b30811";
constexpr std::string_view kPublicKey = "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0";
// Holds kMaxNodeText control bytes. Percent-encoded, it gives a part that decodes to exactly the
// bound, and one more byte puts it one past.
const std::string kControlsAtTheBound(xray::kMaxNodeText, '\x01');

// Builds one subscription line; every part can be replaced by a test row.
struct Line {
    std::string scheme = "vless";
    std::string userInfo = std::string(kUuid);
    std::string hostPort = "hk1.example.net:443";
    // Empty by default. A row sets "/" to show that text after the authority's first slash is
    // dropped before the query.
    std::string path;
    // Kept in written order, which text() preserves. A row can therefore append a repeated key
    // after the original.
    std::vector<std::pair<std::string, std::string>> query = {
        {"encryption", "none"},  {"flow", "xtls-rprx-vision"},
        {"security", "reality"}, {"sni", "www.example.com"},
        {"fp", "chrome"},        {"pbk", std::string(kPublicKey)},
        {"sid", "0123abcd"},     {"type", "tcp"}};
    // Written raw, not percent-encoded. Spaces, CJK text and emoji in a fragment are accepted as
    // they stand.
    std::string fragment = "香港 01 🇭🇰";

    // Replaces the first pair with this key in place, keeping its position, and appends only when
    // the key is absent. So set never creates a duplicate key.
    Line& set(const std::string& key, const std::string& value) {
        for (auto& [k, v] : query) {
            if (k == key) {
                v = value;
                return *this;
            }
        }
        query.emplace_back(key, value);
        return *this;
    }
    Line& remove(const std::string& key) {
        // Removes every pair with this key, not only the first.
        std::erase_if(query, [&](const auto& p) { return p.first == key; });
        return *this;
    }
    // The comma operator assigns first, then yields *this so calls can be chained.
    Line& host(std::string text) { return hostPort = std::move(text), *this; }
    Line& user(std::string text) { return userInfo = std::move(text), *this; }
    Line& name(std::string text) { return fragment = std::move(text), *this; }

    std::string text() const {
        // No part is encoded here, so rows pass values already percent-encoded where needed. The
        // first pair takes "?" and later pairs take "&". The "#" is always written, so an empty
        // name still ends the line with "#".
        std::string out = scheme + "://" + userInfo + "@" + hostPort + path;
        for (std::size_t i = 0; i < query.size(); ++i) {
            out += (i == 0 ? "?" : "&") + query[i].first + "=" + query[i].second;
        }
        return out + "#" + fragment;
    }
};

std::vector<VlessNodeLease> parse(std::string_view body) {
    // A fresh parser per call. A body that yields no node throws SubscriptionUnavailable instead
    // of returning an empty list.
    return VlessSubscriptionParser().parse(body, kExpiry).nodes();
}

// The body of one line, always base64: the body test looks for a lower-case "vless://",
// and the scheme's letter case must not decide how a line is read.
std::optional<VlessNodeLease> parseOneLine(const std::string& line) {
    // Both a body that fails to decode and one that yields no node throw SubscriptionUnavailable,
    // and either case becomes nullopt here.
    try {
        const auto nodes = parse(encodeBase64(line, Base64Alphabet::standard));
        EXPECT_EQ(nodes.size(), 1u);
        // An empty result has already thrown, so front() always has a lease when it is reached.
        return nodes.front();
    } catch (const SubscriptionUnavailable&) {
        return std::nullopt;
    }
}

TEST(VlessSubscriptionParserTest, LineAcceptance) {
    using Check = std::function<void(const VlessNodeLease&)>;
    struct Row {
        const char* name;
        std::string line;
        Check check;  // empty: the line yields nothing
    };
    // Each refused row changes one part of the complete default line, so the refusal can only come
    // from that change.
    const Row rows[] = {
        {"complete line", Line().text(),
         [](const VlessNodeLease& l) {
             // The trimmed fragment becomes the name, and "香港" in it selects HK from the region
             // table.
             EXPECT_EQ(l.name, "香港 01 🇭🇰");
             EXPECT_EQ(l.countryCode, "HK");
             EXPECT_EQ(l.address, "hk1.example.net");
             EXPECT_EQ(l.port, 443);
             EXPECT_EQ(l.uuid, kUuid);
             EXPECT_EQ(l.serverName, "www.example.com");
             EXPECT_EQ(l.publicKey, kPublicKey);
             EXPECT_EQ(l.shortId, "0123abcd");
             EXPECT_EQ(l.flow, "xtls-rprx-vision");
             EXPECT_EQ(l.expiresAt, kExpiry);
         }},
        {"security tls", Line().set("security", "tls").text(), {}},
        {"no security", Line().remove("security").text(), {}},
        {"type grpc", Line().set("type", "grpc").text(), {}},
        {"network ws without type", Line().remove("type").set("network", "ws").text(), {}},
        {"encryption aes", Line().set("encryption", "aes-128-gcm").text(), {}},
        {"no port", Line().host("hk1.example.net").text(), {}},
        {"empty port", Line().host("hk1.example.net:").text(), {}},
        {"port 0", Line().host("hk1.example.net:0").text(), {}},
        {"port 65536", Line().host("hk1.example.net:65536").text(), {}},
        {"uuid version 6", Line().user("b831381d-6324-6d53-ad4f-8cda48b30811").text(), {}},
        {"uuid variant c", Line().user("b831381d-6324-4d53-cd4f-8cda48b30811").text(), {}},
        {"empty sni", Line().set("sni", "").text(), {}},
        {"empty pbk", Line().set("pbk", "").text(), {}},
        {"information word", Line().name("剩余流量：12.5 GB").text(), {}},
        {"other scheme",
         [] {
             // "vmess" fails the scheme comparison, so nothing after it is read.
             Line l;
             l.scheme = "vmess";
             return l.text();
         }(),
         {}},
        {"no user-info", "vless://hk1.example.net:443?security=reality&sni=a&pbk=b#x", {}},
        {"host with a space", Line().host("hk1.example%20.net:443").text(), {}},
        {"host with an encoded colon", Line().host("hk1.example.net%3A80:443").text(), {}},
        {"host not UTF-8 once decoded", Line().host("hk1%FF.example.net:443").text(), {}},
        // Addresses that are no host name or IP address, which the TUN service refuses.
        {"host with an empty label", Line().host("a..example:443").text(), {}},
        {"host with a wildcard", Line().host("edge*.example.net:443").text(), {}},
        {"host list", Line().host("a,b.example:443").text(), {}},
        {"host read from the environment", Line().host("env%3AX:443").text(), {}},
        {"bracketed text that is no IPv6 address", Line().host("[1:2]:443").text(), {}},
        {"bracketed IPv4 address", Line().host("[203.0.113.10]:443").text(), {}},
        {"IPv6 address with a zone", Line().host("[fe80::1%25eth0]:443").text(), {}},
        // Text that the TUN document would carry as one of the fragments its service forbids.
        {"host named like a forbidden member", Line().host("listen:443").text(), {}},
        {"server name named like a forbidden member", Line().set("sni", "api").text(), {}},
        {"short id ending like a forbidden member", Line().set("sid", "x%22metrics").text(), {}},
        {"flow named like a forbidden member", Line().set("flow", "observatory").text(), {}},
        {"public key named like a forbidden member", Line().set("pbk", "reverse").text(), {}},
        // Node text is bounded in bytes after decoding, so that its TUN document stays small.
        {"texts at the bound, each byte a control byte",
         Line()
             .set("sni", testing::PercentEncodedBytes(kControlsAtTheBound))
             .set("pbk", testing::PercentEncodedBytes(kControlsAtTheBound))
             .set("sid", testing::PercentEncodedBytes(kControlsAtTheBound))
             .set("flow", testing::PercentEncodedBytes(kControlsAtTheBound))
             .text(),
         [](const VlessNodeLease& l) {
             // Each text decodes to exactly kMaxNodeText bytes and must come back unchanged. So
             // the bound counts decoded bytes, not the encoded text, which is three times as long,
             // and a text at the bound is accepted.
             for (const auto* text : {&l.serverName, &l.publicKey, &l.shortId, &l.flow})
                 EXPECT_EQ(*text, kControlsAtTheBound);
         }},
        {"server name past the bound", Line().set("sni", std::string(xray::kMaxNodeText + 1, 'a')).text(), {}},
        {"public key past the bound", Line().set("pbk", std::string(xray::kMaxNodeText + 1, 'a')).text(), {}},
        {"short id past the bound", Line().set("sid", testing::PercentEncodedBytes(kControlsAtTheBound + "\x01")).text(),
         {}},
        {"flow past the bound", Line().set("flow", "%E9%A6%99" + std::string(xray::kMaxNodeText - 2, 'a')).text(), {}},
        {"invalid UTF-8 in the name", Line().name("%FF%FE").text(), {}},
        {"invalid UTF-8 in a parameter", Line().set("sid", "%C0%AF").text(), {}},
        {"no type or network", Line().remove("type").text(),
         [](const VlessNodeLease& l) { EXPECT_EQ(l.address, "hk1.example.net"); }},
        {"type raw", Line().set("type", "raw").text(), [](const VlessNodeLease&) {}},
        {"upper-case scheme",
         [] {
             Line l;
             l.scheme = "VLESS";
             return l.text();
         }(),
         [](const VlessNodeLease&) {}},
        {"empty sid", Line().set("sid", "").text(),
         [](const VlessNodeLease& l) { EXPECT_EQ(l.shortId, ""); }},
        {"alternative keys",
         Line()
             .remove("sni")
             .remove("pbk")
             .remove("sid")
             .set("serverName", "a.example")
             .set("publicKey", "key")
             .set("shortId", "ab")
             .text(),
         [](const VlessNodeLease& l) {
             // The camel-case keys are read only because the short keys were removed, since the
             // parser looks at the short key first.
             EXPECT_EQ(l.serverName, "a.example");
             EXPECT_EQ(l.publicKey, "key");
             EXPECT_EQ(l.shortId, "ab");
         }},
        {"no flow", Line().remove("flow").text(),
         [](const VlessNodeLease& l) { EXPECT_EQ(l.flow, "xtls-rprx-vision"); }},
        {"empty flow", Line().set("flow", "").text(), [](const VlessNodeLease& l) { EXPECT_EQ(l.flow, ""); }},
        // Decided once: "+" is a plus sign, and the first of repeated keys wins.
        {"plus sign and repeated keys",
         [] {
             // set replaces the existing sid in place. The appended sid and security come later
             // and are ignored. If "tls" won, the line would be refused, and "a+b" shows "+" is
             // not read as a space.
             Line l;
             l.set("sid", "a+b");
             l.query.emplace_back("sid", "other");
             l.query.emplace_back("security", "tls");
             return l.text();
         }(),
         [](const VlessNodeLease& l) { EXPECT_EQ(l.shortId, "a+b"); }},
        {"bracketed IPv6 host and a path",
         [] {
             Line l;
             // The host is lower-cased and loses its brackets, and the "/" path is cut away with
             // the rest of the authority's tail.
             l.hostPort = "[2001:DB8::1]:8443";
             l.path = "/";
             return l.text();
         }(),
         [](const VlessNodeLease& l) {
             EXPECT_EQ(l.address, "2001:db8::1");
             EXPECT_EQ(l.port, 8443);
         }},
        {"upper-case host", Line().host("HK1.Example.NET:443").text(),
         [](const VlessNodeLease& l) { EXPECT_EQ(l.address, "hk1.example.net"); }},
        {"percent-encoded name", Line().name("%E6%97%A5%E6%9C%AC%20%E4%B8%9C%E4%BA%AC").text(),
         [](const VlessNodeLease& l) {
             // The fragment is percent-decoded before use, and "日本" maps to JP.
             EXPECT_EQ(l.name, "日本 东京");
             EXPECT_EQ(l.countryCode, "JP");
         }},
        {"raw name with spaces, a stray % and a second #", Line().name("  US 01 | 100% 解锁 #2 🚀  ").text(),
         [](const VlessNodeLease& l) {
             // Only the outer spaces are trimmed. The reader splits at the first "#", so the
             // second "#" stays in the name. The "%" not followed by hex digits is kept. No table
             // word or flag pair matches, so the country code is empty.
             EXPECT_EQ(l.name, "US 01 | 100% 解锁 #2 🚀");
             EXPECT_EQ(l.countryCode, "");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto lease = parseOneLine(row.line);
        // An empty check means the row expects refusal, and the streamed line shows which text was
        // wrongly accepted.
        if (!row.check) {
            EXPECT_FALSE(lease.has_value()) << row.line;
        } else if (lease) {
            row.check(*lease);
        } else {
            // The row expected a lease, but the line produced none.
            ADD_FAILURE() << "refused: " << row.line;
        }
    }
}

TEST(VlessSubscriptionParserTest, BodyDecodingAndNaming) {
    const std::string hk = Line().text();
    const auto named = [](std::string name) { return Line().name(std::move(name)).text(); };
    // The comment line is skipped because it is not a vless link. Its question marks put a "/"
    // into the standard encoding, which makes the url-alphabet encoding differ.
    const std::string plain = "# 订阅 2026-06-01 ??????\n" + hk + "\n";  // "???" encodes as "Pz8/"
    const std::string base64 = encodeBase64(plain, Base64Alphabet::standard);
    std::string unpadded = base64;
    while (unpadded.back() == '=') unpadded.pop_back();
    const std::string url = encodeBase64(plain, Base64Alphabet::url);
    ASSERT_NE(url.find_first_of("-_"), std::string::npos) << "the row would not exercise the url alphabet";
    ASSERT_NE(unpadded, base64) << "the row would not exercise missing padding";

    struct Row {
        const char* name;
        std::string body;
        std::vector<std::pair<std::string, std::string>> nodes;  // name, country code
    };
    // The index counts every non-blank line, even refused ones. Blank and whitespace-only lines do
    // not count. In the unnamed row, "Singapore 01" is index 0, the information line is 1, and the
    // empty name is 2, so it becomes the prefix plus "3". "香港" precedes "JAPAN" in the region
    // table, so HK wins.
    const Row rows[] = {
        {"plain text with a comment line", plain, {{"香港 01 🇭🇰", "HK"}}},
        {"base64", base64, {{"香港 01 🇭🇰", "HK"}}},
        {"unpadded base64", unpadded, {{"香港 01 🇭🇰", "HK"}}},
        {"base64url", url, {{"香港 01 🇭🇰", "HK"}}},
        {"byte-order mark and white space around base64",
         "\xEF\xBB\xBF \n" + base64 + "\r\n",
         {{"香港 01 🇭🇰", "HK"}}},
        {"CR, CRLF and blank lines",
         named("A") + "\r" + named("B") + "\r\n\r\n \t\n" + named("C"),
         {{"A", ""}, {"B", ""}, {"C", ""}}},
        {"unnamed line counts skipped lines",
         named("Singapore 01") + "\n" + named("剩余流量：100 GB") + "\n" + named(""),
         {{"Singapore 01", "SG"}, {"线路 3", ""}}},
        {"region from a flag", named("🇯🇵 Osaka"), {{"🇯🇵 Osaka", "JP"}}},
        {"table order: 香港 before JAPAN", named("JAPAN relay 香港"), {{"JAPAN relay 香港", "HK"}}},
        {"mixed-case Hong Kong", named("Hong Kong 02"), {{"Hong Kong 02", "HK"}}},
        {"no region", named("Mars 1"), {{"Mars 1", ""}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<std::string, std::string>> got;
        // Collects name and region in body order, so both order and content are compared.
        for (const auto& lease : parse(row.body)) got.emplace_back(lease.name, lease.countryCode);
        EXPECT_EQ(got, row.nodes);
    }

    struct Refusal {
        const char* name;
        std::string body;
        // True when body decoding failed and the failure carries an OpaqueCause. False when the
        // body decoded but no line became a node, leaving the cause empty.
        bool decodingCause;
    };
    std::string wrapped = base64;
    // A newline inside the base64 is not trimmed away, and the row expects such a body to be
    // refused as undecodable.
    wrapped.insert(16, "\n");
    const Refusal refusals[] = {
        {"wrapped base64", wrapped, true},
        {"neither lines nor base64", "<html>Service unavailable</html>", true},
        {"base64 of bytes that are not UTF-8", encodeBase64("\xFF\xFE", Base64Alphabet::standard), true},
        {"empty body", "  \n", false},
        {"no line is a node", named("剩余流量：0 GB") + "\n" + Line().set("type", "ws").text(), false},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        try {
            parse(refusal.body);
            ADD_FAILURE() << "accepted";
        } catch (const SubscriptionUnavailable& failure) {
            // Exactly one of the two cause kinds must hold for each refusal.
            EXPECT_EQ(std::holds_alternative<OpaqueCause>(failure.cause()), refusal.decodingCause);
            EXPECT_EQ(std::holds_alternative<std::monostate>(failure.cause()), !refusal.decodingCause);
        }
    }
}

TEST(VlessSubscriptionParserTest, NodeIdsAreStableDigestsWithOccurrenceCounts) {
    const std::string line = Line().text();
    Line upper;
    // Differs from the default line only in the letter case of the user id.
    upper.userInfo = "B831381D-6324-4D53-AD4F-8CDA48B30811";
    // The decoded name holds a space, a double quote and a tab. So its digest input must use the
    // JSON string escapes.
    Line escaped = Line().host("jp.example.net:8443").set("sid", "").name("Tokyo%20%22A%22%091");
    // The first line appears twice, so its identical digests get occurrences 1 and 2.
    const auto nodes = parse(line + "\n" + line + "\n" + upper.text() + "\n" + escaped.text());
    ASSERT_EQ(nodes.size(), 4u);

    // Pinned: changing how the digest input is encoded would change every remembered id.
    const std::string digest = "a6b927a5ef14e8ad8e3eea58a9d37caf5d4fb5d3a8c938fd7019a37cff998ce8";
    EXPECT_EQ(nodes[0].id, "subscription-node-" + digest + "-1");
    EXPECT_EQ(nodes[1].id, "subscription-node-" + digest + "-2");
    // The user id keeps its case in the lease but is hashed in lower case.
    EXPECT_EQ(nodes[2].uuid, "B831381D-6324-4D53-AD4F-8CDA48B30811");
    // The uuid is lower-cased in the digest input, so this line shares the first line's digest and
    // becomes occurrence 3.
    EXPECT_EQ(nodes[2].id, "subscription-node-" + digest + "-3");
    EXPECT_EQ(nodes[3].name, "Tokyo \"A\"\t1");
    // Different content gives a different digest, whose occurrence count starts again at 1.
    EXPECT_EQ(nodes[3].id,
              "subscription-node-ae71a49ee3760c1119fed34e008134d545626b35ce01354d46f0cf0d3cf13438-1");
}

}  // namespace
}  // namespace orvanel
