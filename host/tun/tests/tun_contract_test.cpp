#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "apps/client/platform/testing/fake_vpn_platform.h"
#include "apps/client/services/windows_tunnel_service.h"
#include "core/api_client/testing/percent_encoded.h"
#include "core/api_client/vless_subscription_parser.h"
#include "core/app_core/base64.h"
#include "core/app_core/failures.h"
#include "core/config_generator/node_values.h"
#include "core/config_generator/testing/longest_tun_node.h"
#include "core/config_generator/xray_contract.h"
#include "core/config_generator/xray_documents.h"
#include "host/tun/tests/tun_test_support.h"
#include "host/tun/tun_allowlist.h"
#include "host/tun/tun_frames.h"
#include "host/tun/tun_request_handler.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;

const Instant kContractNow = *parseIso8601("2026-06-01T12:00:00Z");
constexpr std::string_view kContractUuid = "b831381d-6324-4d53-ad4f-8cda48b30811";
constexpr std::string_view kContractKey = "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0";
constexpr std::uint32_t kContractClient = 42;

// The characters a JSON number is written with.
constexpr std::string_view kNumberCharacters = "0123456789.eE+-";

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

// The nodes a line yields through the real parser (as a base64 body, which is read the same
// whatever the scheme's letter case).
std::vector<VlessNodeLease> ParsedNodes(const std::string& line) {
    try {
        return VlessSubscriptionParser()
            .parse(encodeBase64(line, Base64Alphabet::standard), kContractNow + 1h)
            .nodes();
    } catch (const SubscriptionUnavailable&) {
        return {};
    }
}

// The service's side of a start request: what its core would be started with.
class CapturingTarget : public tun::TunRequestTarget {
public:
    std::mutex& StateMutex() override { return _mutex; }
    bool CoreRunning() override { return false; }
    void StopCore() override {}
    tun::TunStartResult StartCore(const std::string& configuration, std::uint32_t) override {
        started = configuration;
        return {true, {}};
    }
    std::optional<std::string> started;

private:
    std::mutex _mutex;
};

std::optional<std::string> WhatTheCoreReceives(const std::string& payload) {
    tun::testing::ScriptedConnection pipe(tun::EncodeRequest(2, kContractClient, payload), kContractClient,
                                          4096);
    CapturingTarget target;
    tun::HandleServiceRequest(
        pipe, [](tun::PipeConnection&, std::uint32_t pid) { return pid == kContractClient; }, target);
    return target.started;
}

// The node of `line` goes from the parser through the application's TUN documents, in both
// routing modes, to the service: each document is admitted, and the core receives its bytes.
void ExpectTheServiceStartsWhatTheApplicationWrites(const std::string& line, bool listed) {
    SCOPED_TRACE(line);
    const auto nodes = ParsedNodes(line);
    ASSERT_EQ(nodes.size(), listed ? 1u : 0u);
    if (!listed) return;
    WindowsTunnelService service(std::make_shared<testing::FakeVpnPlatform>(), XrayConfigGenerator{},
                                 [] { return kContractNow; });
    for (const auto mode : {RoutingMode::rule, RoutingMode::global}) {
        const std::string text = service.tunConfiguration(mode, nodes.front(), kContractNow);
        EXPECT_TRUE(tun::ValidateTunDocument(text)) << text;
        EXPECT_EQ(WhatTheCoreReceives(text), text);
    }
}

// Node lines of the parser's own tests, odd forms included.
TEST(TunContractTest, TheParsersNodesAreStartedAsTheApplicationWritesThem) {
    const std::string query = RealityQuery();
    const std::string controls = testing::PercentEncodedBytes(std::string(xray::kMaxNodeText, '\x01'));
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
        // The longest document a listed node can have.
        NodeLine(xray::testing::longestTunNode().address + ":65535",
                 "security=reality&sni=" + controls + "&pbk=" + controls + "&sid=" + controls + "&flow=" + controls),
    };
    for (const std::string& line : lines) ExpectTheServiceStartsWhatTheApplicationWrites(line, true);
}

// The contract's node with one text replaced: what the service would read from a document
// carrying that text.
xray::NodeSettings ContractNodeWith(std::string xray::NodeSettings::*field, const std::string& text) {
    xray::NodeSettings node{.address = "203.0.113.10",
                            .port = 443,
                            .uuid = std::string(kContractUuid),
                            .flow = "xtls-rprx-vision",
                            .serverName = "www.example.com",
                            .publicKey = std::string(kContractKey),
                            .shortId = "0123abcd"};
    node.*field = text;
    return node;
}

// The ASCII bytes the writer escapes inside a string value: the control bytes, the quotation
// mark and the backslash.
std::vector<char> BytesTheWriterEscapes() {
    std::vector<char> bytes;
    for (int byte = 0; byte < 0x80; ++byte) {
        const std::string text(1, static_cast<char>(byte));
        if (xray::encode(nlohmann::ordered_json(text)) != "\"" + text + "\"") bytes.push_back(text[0]);
    }
    return bytes;
}

// Each byte the writer escapes, then number characters up to the bound: a text within the
// rules whose written form holds a run of number characters longer than the bound, since
// most escapes end in number characters ("\u001e"). Every such node is listed and started,
// in each of its texts: the four that a line carries through the parser, and the user id,
// which the parser takes only as a UUID, through the service alone.
TEST(TunContractTest, NumberCharactersAfterAnEscapedByteAtTheBound) {
    const std::vector<char> escaped = BytesTheWriterEscapes();
    ASSERT_EQ(escaped.size(), 34u);
    const std::vector<std::pair<std::string_view, std::string xray::NodeSettings::*>> texts = {
        {"sni", &xray::NodeSettings::serverName},
        {"pbk", &xray::NodeSettings::publicKey},
        {"sid", &xray::NodeSettings::shortId},
        {"flow", &xray::NodeSettings::flow},
        {"", &xray::NodeSettings::uuid},
    };
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        std::string text(1, escaped[i]);
        text.append(xray::kMaxNodeText - 1, kNumberCharacters[i % kNumberCharacters.size()]);
        for (const auto& [key, field] : texts) {
            SCOPED_TRACE(::testing::Message() << "byte " << int{escaped[i]} << " in " << key);
            for (const auto routing : {xray::Routing::rule, xray::Routing::global}) {
                EXPECT_EQ(tun::CheckTunDocument(xray::writeTunDocument(routing, ContractNodeWith(field, text))),
                          tun::TunDocumentVerdict::admitted);
            }
            if (key.empty()) continue;
            std::vector<std::pair<std::string_view, std::string>> query = {
                {"security", "reality"}, {"sni", "www.example.com"}, {"pbk", std::string(kContractKey)},
                {"sid", "0123abcd"},     {"flow", "xtls-rprx-vision"}};
            std::string joined;
            for (auto& [name, value] : query) {
                if (name == key) value = testing::PercentEncodedBytes(text);
                joined += (joined.empty() ? "" : "&") + std::string(name) + "=" + value;
            }
            ExpectTheServiceStartsWhatTheApplicationWrites(NodeLine("hk1.example.net:443", joined), true);
        }
    }
}

// A node text drawn past the bound, and the member of the node that carries it.
struct TextPastTheBound {
    std::string xray::NodeSettings::*field;
    std::string text;
};

// One drawn line, and what the parser must make of it.
struct DrawnLine {
    std::string line;
    bool listed = true;
    bool textAtTheBound = false;               // a text of exactly the bound
    bool longNumberRun = false;                // a text written with a run of number characters past the bound
    std::vector<TextPastTheBound> pastTheBound;  // its texts longer than the bound
};

// Random node lines of every form the parser and the service's rules admit: host names
// (non-ASCII, underscores, a final dot, percent-encoded), IPv4 and bracketed IPv6 addresses
// (shortened, with an IPv4 tail, in either case), any port, and node text of any bytes the
// documents must escape, up to the bound and past it. A few carry text that would write a
// forbidden fragment into the document, or text past the bound: the parser does not list
// those.
class NodeLineDraw {
public:
    explicit NodeLineDraw(unsigned seed) : _random(seed) {}

    DrawnLine Next() {
        DrawnLine drawn;
        std::string host = Host();
        if (Chance(40)) {
            host = Pick<std::string>({"api", "listen", "metrics"});
            drawn.listed = false;
        }
        std::vector<std::string> query = {"security=reality"};
        const auto text = [&](bool required, std::string xray::NodeSettings::*field) {
            std::string value = Chance(12) ? LongText() : Text();
            if (required && value.empty()) value = "k";
            if (Chance(60)) value += Pick<std::string>({"\"api", "\"listen", "\"reverse", "\"observatory"});
            if (WritesAForbiddenFragment(value)) drawn.listed = false;
            if (value.size() == xray::kMaxNodeText) drawn.textAtTheBound = true;
            if (LongestNumberRun(nlohmann::json(value).dump()) > xray::kMaxNodeText) drawn.longNumberRun = true;
            if (value.size() > xray::kMaxNodeText) {
                drawn.listed = false;
                drawn.pastTheBound.push_back({field, value});
            }
            return testing::PercentEncodedBytes(value);
        };
        query.push_back(Pick<std::string>({"sni=", "serverName="}) + text(true, &xray::NodeSettings::serverName));
        query.push_back(Pick<std::string>({"pbk=", "publicKey="}) + text(true, &xray::NodeSettings::publicKey));
        if (Chance(2))
            query.push_back(Pick<std::string>({"sid=", "shortId="}) + text(false, &xray::NodeSettings::shortId));
        if (Chance(2)) query.push_back("flow=" + text(false, &xray::NodeSettings::flow));
        if (Chance(2)) query.push_back(Pick<std::string>({"type=tcp", "type=raw", "network=tcp"}));
        if (Chance(2)) query.push_back("encryption=none");
        if (Chance(2)) query.push_back("fp=chrome");
        std::shuffle(query.begin(), query.end(), _random);
        std::string joined;
        for (const auto& pair : query) joined += (joined.empty() ? "" : "&") + pair;

        const std::string scheme = Chance(2) ? "vless" : "VLESS";
        const std::string port = std::to_string(Chance(10) ? Pick<int>({1, 65535}) : Number(1, 65535));
        drawn.line = scheme + "://" + Uuid() + "@" + host + ":" + port + (Chance(2) ? "/?" : "?") + joined +
                     "#" + testing::PercentEncodedBytes(Text());
        return drawn;
    }

private:
    std::mt19937 _random;

    int Number(int least, int most) { return std::uniform_int_distribution<int>(least, most)(_random); }
    bool Chance(int inN) { return Number(1, inN) == 1; }
    template <typename T>
    T Pick(std::initializer_list<T> items) {
        return *(items.begin() + Number(0, static_cast<int>(items.size()) - 1));
    }

    // The longest run of number characters in `text`.
    static std::size_t LongestNumberRun(std::string_view text) {
        std::size_t longest = 0;
        std::size_t run = 0;
        for (const char c : text) {
            run = kNumberCharacters.find(c) != std::string_view::npos ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest;
    }

    // Whether `text`, as a JSON string value, holds a fragment the service forbids.
    static bool WritesAForbiddenFragment(const std::string& text) {
        const std::string value = nlohmann::json(text).dump();
        return std::any_of(xray::kTunForbiddenFragments.begin(), xray::kTunForbiddenFragments.end(),
                           [&](std::string_view fragment) { return value.find(fragment) != std::string::npos; });
    }

    std::string Hex(int digits, bool anyCase) {
        std::string out;
        for (int i = 0; i < digits; ++i) {
            const char digit = "0123456789abcdef"[Number(0, 15)];
            out += anyCase && Chance(2) ? static_cast<char>(std::toupper(digit)) : digit;
        }
        return out;
    }

    std::string Uuid() {
        return Hex(8, true) + "-" + Hex(4, true) + "-" + std::to_string(Number(1, 5)) + Hex(3, true) + "-" +
               Pick<std::string>({"8", "9", "a", "B"}) + Hex(3, true) + "-" + Hex(12, true);
    }

    std::string Ipv4() {
        return std::to_string(Number(0, 255)) + "." + std::to_string(Number(0, 255)) + "." +
               std::to_string(Number(0, 255)) + "." + std::to_string(Number(0, 255));
    }

    std::string Host() {
        switch (Number(0, 3)) {
            case 0:
                return Ipv4();
            case 1: {
                // Eight groups, or six and an IPv4 tail; a run of them shortened to "::".
                const bool tail = Chance(4);
                std::vector<std::string> groups;
                for (int i = 0; i < (tail ? 6 : 8); ++i) groups.push_back(Hex(Number(1, 4), true));
                if (tail) groups.push_back(Ipv4());
                std::string text;
                if (Chance(2)) {
                    const int from = Number(0, static_cast<int>(groups.size()) - 1);
                    const int to = Number(from + 1, static_cast<int>(groups.size()));
                    for (int i = 0; i < from; ++i) text += (i > 0 ? ":" : "") + groups[static_cast<std::size_t>(i)];
                    text += "::";
                    for (int i = to; i < static_cast<int>(groups.size()); ++i)
                        text += groups[static_cast<std::size_t>(i)] + (i + 1 < static_cast<int>(groups.size()) ? ":" : "");
                } else {
                    for (std::size_t i = 0; i < groups.size(); ++i) text += (i > 0 ? ":" : "") + groups[i];
                }
                return "[" + text + "]";
            }
            default: {
                // Some of its characters percent-encoded, which the parser decodes.
                const auto character = [&](const std::string& text) {
                    return Chance(5) ? testing::PercentEncodedBytes(text) : text;
                };
                std::string name;
                const int labels = Number(1, 4);
                for (int label = 0; label < labels; ++label) {
                    if (label > 0) name += character(".");
                    const int length = Number(1, 8);
                    for (int i = 0; i < length; ++i) {
                        name += character(Pick<std::string>({"a", "Z", "7", "-", "_", "é", "例", "ß"}));
                    }
                }
                if (Chance(8)) name += '.';
                return name;
            }
        }
    }

    // Any bytes a node's text may hold: escapes, control characters, quotes, backslashes,
    // slashes, reserved characters, non-ASCII text and NUL.
    std::string Text() {
        std::string text;
        const int pieces = Number(0, 10);
        for (int i = 0; i < pieces; ++i) {
            switch (Number(0, 3)) {
                case 0:
                    text += static_cast<char>(Number(0x20, 0x7E));
                    break;
                case 1:
                    text += static_cast<char>(Number(0x00, 0x1F));
                    break;
                default:
                    text += Pick<std::string>({"\"", "\\", "/", "\\u0041", "\x7F", "香港", "🚀", "é", "\xC2\x80",
                                               "%", "+", "&", "=", "#", "ext:", "env:", "geosite:", "C:\\",
                                               "api", "listen"});
                    break;
            }
        }
        return text;
    }

    // Text of about the bound's length, in bytes, never cut inside a character: mostly raw
    // control bytes, which the writer escapes six-fold, with some non-ASCII characters; or
    // runs of number characters after bytes the writer escapes, whose escapes mostly end in
    // number characters too, so that the written text holds runs longer than the bound.
    std::string LongText() {
        const auto bound = static_cast<int>(xray::kMaxNodeText);
        const bool numbers = Chance(2);
        const auto size = static_cast<std::size_t>(Chance(3) && !numbers ? Number(bound - 24, bound + 24)
                                                                         : Pick<int>({bound - 1, bound, bound, bound + 1, bound + 1}));
        std::string text;
        while (text.size() < size) {
            std::string piece;
            if (numbers) {
                piece = text.empty() || Chance(2000) ? std::string(1, static_cast<char>(Number(0x00, 0x1F)))
                                                    : std::string(1, kNumberCharacters[static_cast<std::size_t>(
                                                          Number(0, static_cast<int>(kNumberCharacters.size()) - 1))]);
            } else {
                piece = Chance(4) ? Pick<std::string>({"香", "é", "🚀", "a", "\""})
                                  : std::string(1, static_cast<char>(Number(0x00, 0x1F)));
            }
            if (text.size() + piece.size() <= size) text += piece;
        }
        return text;
    }
};

TEST(TunContractTest, RandomNodesAreStartedAsTheApplicationWritesThem) {
    NodeLineDraw draw(20261215);
    int listed = 0;
    int listedAtTheBound = 0;
    int listedWithALongNumberRun = 0;
    int pastTheBound = 0;
    for (int i = 0; i < 1000; ++i) {
        const DrawnLine drawn = draw.Next();
        ExpectTheServiceStartsWhatTheApplicationWrites(drawn.line, drawn.listed);
        listed += drawn.listed ? 1 : 0;
        listedAtTheBound += drawn.listed && drawn.textAtTheBound ? 1 : 0;
        listedWithALongNumberRun += drawn.listed && drawn.longNumberRun ? 1 : 0;
        // Text past the bound is refused on the service's side too, in a document the
        // application's writer made.
        for (const auto& [field, text] : drawn.pastTheBound) {
            ++pastTheBound;
            const xray::NodeSettings node = ContractNodeWith(field, text);
            for (const auto routing : {xray::Routing::rule, xray::Routing::global}) {
                EXPECT_FALSE(tun::ValidateTunDocument(xray::writeTunDocument(routing, node))) << text.size();
            }
        }
        if (::testing::Test::HasFailure()) break;
    }
    // The draw mostly makes nodes the parser lists: about four in five (a line's texts past
    // the bound, or writing a forbidden fragment, make the rest). Compilers order the draws of
    // one expression differently, so the lines, and the count, differ between them.
    EXPECT_GT(listed, 700);
    EXPECT_GT(listedAtTheBound, 10);
    EXPECT_GT(listedWithALongNumberRun, 10);
    EXPECT_GT(pastTheBound, 10);
}

// Where the service's address rule refuses a node, the parser does not list it, even though
// the core would run it as a system proxy: no node is listed that TUN mode then refuses.
TEST(TunContractTest, TheParserListsNoNodeTheServiceRefuses) {
    const std::vector<std::string> lines = {
        NodeLine("edge*.example.net:443", RealityQuery()),
        NodeLine("a,b.example:443", RealityQuery()),
        NodeLine("a..example:443", RealityQuery()),
        NodeLine("env%3AUSERPROFILE:443", RealityQuery()),
        NodeLine("[1:2]:443", RealityQuery()),
        NodeLine("[::1.2]:443", RealityQuery()),
        NodeLine("[1.2.3.4]:443", RealityQuery()),
        NodeLine("[example.com]:443", RealityQuery()),
        NodeLine("[fe80::1%25eth0]:443", RealityQuery()),
        NodeLine("api:443", RealityQuery()),
        NodeLine("hk1.example.net:443", RealityQuery("listen")),
        NodeLine("hk1.example.net:443", RealityQuery("www.example.com", "x%22api")),
        NodeLine("hk1.example.net:443", RealityQuery(std::string(xray::kMaxNodeText + 1, 'a'))),
    };
    for (const std::string& line : lines) ExpectTheServiceStartsWhatTheApplicationWrites(line, false);
}

}  // namespace
}  // namespace orvanel
