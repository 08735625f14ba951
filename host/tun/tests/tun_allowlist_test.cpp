/*
 * Tests the service's check of tun documents at three levels: PassesTunAllowlist, a length and
 * substring test of required and forbidden fragments; CheckTunDocument, which names the step that
 * refuses; and ValidateTunDocument, true only when that verdict is admitted. The two golden
 * documents, rule and global routing, are the baseline. Hostile variants come from text edits
 * (Edited, WithDnsMember, GrownTo) or from structural edits of a parsed copy (CollectPlaces,
 * OtherValues, WriteDoubling). The application's own writer, fed admitted and refused nodes,
 * checks both directions. A randomised test compares ContainsFragment with std::string::find.
 */
#include "host/tun/tun_allowlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/config_generator/node_values.h"
#include "core/config_generator/testing/longest_tun_node.h"
#include "core/config_generator/xray_contract.h"
#include "core/config_generator/xray_documents.h"
#include "host/tun/tests/tun_test_support.h"
#include "host/tun/tun_frames.h"

namespace orvanel::tun {
namespace {

using Document = xray::Document;

// Both are read once during static initialisation; the first test asserts that neither is empty
// before any other test leans on them.
const std::string kRule = testing::ReadText(ORVANEL_TUN_GOLDEN_DIR "/tun_rule.json");
const std::string kGlobal = testing::ReadText(ORVANEL_TUN_GOLDEN_DIR "/tun_global.json");

// The rule document with one piece of text replaced; the piece must be there.
std::string Edited(const std::string& from, const std::string& to) {
    // Only the first occurrence is replaced; when the piece is absent, the failure is recorded and
    // the rule document comes back unchanged.
    std::string text = kRule;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Adds a member to the "dns" object.
std::string WithDnsMember(const std::string& member) {
    // The member follows queryStrategy after a comma, so it must be a whole name:value pair;
    // WithDnsMember("\"n\":1") gives ..."queryStrategy":"UseIPv4","n":1... with the text kept
    // compact.
    return Edited("\"queryStrategy\":\"UseIPv4\"", "\"queryStrategy\":\"UseIPv4\"," + member);
}

TEST(TunAllowlistTest, TheApplicationsDocumentsPassBothChecks) {
    // Each golden document must pass the cheap substring test and the full validation alike.
    for (const auto& text : {kRule, kGlobal}) {
        ASSERT_FALSE(text.empty());
        EXPECT_TRUE(PassesTunAllowlist(text));
        EXPECT_TRUE(ValidateTunDocument(text));
    }
}

TEST(TunAllowlistTest, SubstringRules) {
    for (const auto fragment : xray::kTunRequiredFragments) {
        std::string mangled(fragment);
        // The x goes before each fragment's last byte, so the fragment is almost present but no
        // longer matches exactly; Edited expects each fragment to appear in the rule document.
        mangled.insert(mangled.size() - 1, "x");
        EXPECT_FALSE(PassesTunAllowlist(Edited(std::string(fragment), mangled))) << fragment;
    }
    for (const auto fragment : xray::kTunForbiddenFragments) {
        // Each forbidden fragment is tried as a member name and as a value, so its position in the
        // text makes no difference to the refusal.
        EXPECT_FALSE(PassesTunAllowlist(WithDnsMember(std::string(fragment) + ":1"))) << fragment;
        EXPECT_FALSE(PassesTunAllowlist(WithDnsMember("\"note\":" + std::string(fragment)))) << fragment;
    }
    // One space after the colon is enough to lose the required fragment, because the test matches
    // bytes exactly and does not read JSON.
    EXPECT_FALSE(PassesTunAllowlist(Edited("\"protocol\":\"tun\"", "\"protocol\": \"tun\"")));
}

TEST(TunAllowlistTest, LengthLimits) {
    // The minimum length lies between 15 and 16 bytes.
    EXPECT_FALSE(PassesTunAllowlist(std::string(15, ' ')));
    EXPECT_FALSE(PassesTunAllowlist(std::string(16, ' ')));  // long enough, but nothing required in it
    // The rule document is padded with trailing spaces to exactly kMaxTunPayload bytes, the
    // largest length the substring test accepts.
    std::string largest = kRule + std::string(kMaxTunPayload - kRule.size(), ' ');
    EXPECT_TRUE(PassesTunAllowlist(largest));
    EXPECT_FALSE(ValidateTunDocument(largest));  // the white space is no part of the document
    largest.push_back(' ');
    EXPECT_FALSE(PassesTunAllowlist(largest));
}

// The compact text of `value`, written member by member as the application's encoder writes
// it, except that the member at `doubled` (a JSON pointer) is written twice: a document that
// no JSON library would produce, since its objects hold each name once.
std::string WriteDoubling(const Document& value, const std::string& pointer, const std::string& doubled) {
    if (value.is_object()) {
        std::string out = "{";
        for (const auto& [name, member] : value.items()) {
            const std::string memberPointer = pointer + "/" + name;
            // Names are encoded with Document(name).dump(), so their escaping matches the
            // library's. With an empty doubled pointer nothing matches, because every member
            // pointer starts with "/", and the output is meant to equal the compact original.
            const std::string text = Document(name).dump() + ":" + WriteDoubling(member, memberPointer, doubled);
            if (out.size() > 1) out += ",";
            out += text;
            // The copy follows the original with the same text; doubling "/a/b" where b is 1
            // writes "b":1,"b":1.
            if (memberPointer == doubled) out += "," + text;
        }
        return out + "}";
    }
    if (value.is_array()) {
        std::string out = "[";
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) out += ",";
            out += WriteDoubling(value[i], pointer + "/" + std::to_string(i), doubled);
        }
        return out + "]";
    }
    // Scalars are written by the library's own dump.
    return value.dump();
}

// Every value of `value` by its JSON pointer, the document's root excluded.
void CollectPlaces(const Document& value, const std::string& pointer, std::vector<std::string>& places) {
    // Scalars have no children to list; the root is never pushed, so it is never deleted or
    // replaced.
    if (!value.is_structured()) return;
    if (value.is_object()) {
        for (const auto& [name, member] : value.items()) {
            const std::string place = pointer + "/" + name;
            places.push_back(place);
            CollectPlaces(member, place, places);
        }
    } else {
        for (std::size_t i = 0; i < value.size(); ++i) {
            const std::string place = pointer + "/" + std::to_string(i);
            places.push_back(place);
            CollectPlaces(value[i], place, places);
        }
    }
}

// Other values for a place: of the same type, and of other types.
std::vector<Document> OtherValues(const Document& value) {
    switch (value.type()) {
        case Document::value_t::string: {
            const auto text = value.get<std::string>();
            // A string gets extended at either end, and turned into an integer and a null; the
            // empty string is added only when the original is not already empty.
            std::vector<Document> others = {text + "x", "x" + text, 1, nullptr};
            if (!text.empty()) others.emplace_back("");
            return others;
        }
        case Document::value_t::number_integer:
        case Document::value_t::number_unsigned: {
            const auto number = value.get<std::int64_t>();
            // 443 gives 444, 442, "443", 443.0 and true: two neighbours of the same type and three
            // of other types.
            return {number + 1, number - 1, std::to_string(number), static_cast<double>(number), true};
        }
        case Document::value_t::boolean:
            // A boolean gets its negation, its spelling as a string, and the integer 1.
            return {!value.get<bool>(), value.get<bool>() ? "true" : "false", 1};
        case Document::value_t::object:
            // Objects and arrays trade places; a string stands in for either.
            return {Document::object(), Document::array(), "x"};
        case Document::value_t::array:
            return {Document::array(), Document::object(), Document::array({"x"}), "x"};
        default:
            // Null and floating-point values get no alternatives.
            return {};
    }
}

// The JSON type, whatever the sign of an integer.
Document::value_t TypeOf(const Document& value) {
    // An unsigned and a signed integer count as one type, so a parsed 443 and a computed 444
    // compare as the same type.
    return value.is_number_integer() ? Document::value_t::number_integer : value.type();
}

// The places of the node's own values: a document with other values there is the
// application's document for another node, which the service starts (see the contract
// tests); only a value of another type is no document of the application's there.
const std::set<std::string> kNodePlaces = {
    "/outbounds/0/settings/vnext/0/address",
    "/outbounds/0/settings/vnext/0/port",
    "/outbounds/0/settings/vnext/0/users/0/id",
    "/outbounds/0/settings/vnext/0/users/0/flow",
    "/outbounds/0/streamSettings/realitySettings/serverName",
    "/outbounds/0/streamSettings/realitySettings/publicKey",
    "/outbounds/0/streamSettings/realitySettings/shortId",
};

// Each single edit of the application's documents: every member deleted, doubled and given
// other values; every list element deleted and changed; every list given one more element,
// a copy of one of its own or a foreign one. None of these is a document the application
// writes, and each is refused.
TEST(TunAllowlistTest, EveryEditOfTheApplicationsDocumentIsRefused) {
    // The same edits run over both golden documents.
    for (const std::string& original : {kRule, kGlobal}) {
        const Document document = Document::parse(original);
        // The doubling writer must reproduce the original byte for byte; otherwise a doubled text
        // would differ from it in more than the one repeated member.
        ASSERT_EQ(WriteDoubling(document, "", ""), original);
        std::vector<std::string> places;
        CollectPlaces(document, "", places);

        std::vector<std::pair<std::string, std::string>> edits;  // what was done, the text
        // Each edit changes a fresh copy and encodes it with the application's own encoder, so the
        // only difference from the original is the edit itself.
        const auto edit = [&](const std::string& what, const std::function<void(Document&)>& change) {
            Document copy = document;
            change(copy);
            edits.emplace_back(what, xray::encode(copy));
        };
        for (const std::string& place : places) {
            const Document::json_pointer pointer(place);
            const Document& value = document.at(pointer);
            // The parent's type decides the deletion below: an object member is erased by name, an
            // array element by its index, which is read from the pointer's last token with stol.
            const bool inObject = document.at(pointer.parent_pointer()).is_object();
            edit("delete " + place, [&](Document& copy) {
                if (inObject) {
                    copy.at(pointer.parent_pointer()).erase(pointer.back());
                } else {
                    auto& list = copy.at(pointer.parent_pointer());
                    list.erase(list.begin() + std::stol(pointer.back()));
                }
            });
            // Only object members are doubled; arrays get extra elements further down instead.
            if (inObject) edits.emplace_back("double " + place, WriteDoubling(document, "", place));
            for (const Document& other : OtherValues(value)) {
                // At the node's own places, a value of the same type would only make the document
                // of another node, so only values of another type are tried there; a port of 443
                // skips 444 and 442 but tries "443", 443.0 and true.
                if (kNodePlaces.contains(place) && TypeOf(other) == TypeOf(value)) continue;
                edit("set " + place + " to " + other.dump(), [&](Document& copy) { copy.at(pointer) = other; });
            }
            if (value.is_array()) {
                // Copying the first element needs one to exist; the foreign "x" element is added
                // to every array.
                if (!value.empty()) {
                    edit("copy the first element of " + place,
                         [&](Document& copy) { copy.at(pointer).push_back(value.front()); });
                }
                edit("add an element to " + place, [&](Document& copy) { copy.at(pointer).push_back("x"); });
            }
        }
        // More than four edits per place on average shows the generation did not silently shrink.
        ASSERT_GT(edits.size(), places.size() * 4);

        for (const auto& [what, text] : edits) {
            // An edit that left the text unchanged would be the golden document itself, so each
            // text is first checked to differ before its refusal is demanded.
            EXPECT_NE(text, original) << what;
            EXPECT_FALSE(ValidateTunDocument(text)) << what;
        }
    }
}

// Bytes around the document, and the text of its values in other forms: the core would read
// these as the same document, or read more than the service checked.
TEST(TunAllowlistTest, OtherTextsOfTheDocumentAreRefused) {
    // The NUL is built as a one-byte std::string, since a literal would end at it.
    const std::string nul(1, '\0');
    const std::string routes = R"("autoSystemRoutingTable":["0.0.0.0/0","::/0"])";
    // The required fragments are written after a NUL, so a reader that stops at the NUL would see
    // the edited document while a search over the whole buffer still finds every fragment.
    const std::string required = R"("protocol":"tun","tag":"tun-in","name":"Orvanel",)" + routes +
                                 R"(,"autoOutboundsInterface":"auto")";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a NUL after the document", kRule + nul},
        {"a NUL and bytes that are no JSON", kRule + nul + "\x01\xFF{"},
        {"an edited document, a NUL and the required fragments",
         Edited(routes, R"("autoSystemRoutingTable":["192.168.1.0/25","192.168.1.128/25"])") + nul + required},
        {"a NUL inside a value", Edited(R"("shortId":"0123abcd")", "\"shortId\":\"0123" + nul + "abcd\"")},
        {"a byte-order mark", "\xEF\xBB\xBF" + kRule},
        {"a line feed after the document", kRule + "\n"},
        {"white space before the document", " " + kRule},
        {"a second document", kRule + kGlobal},
        {"white space after a colon", Edited(R"("mtu":1500)", R"("mtu": 1500)")},
        {"an escaped letter", Edited(R"("loglevel":"warning")", R"("loglevel":"w\u0061rning")")},
        {"an escaped slash", Edited("https://1.1.1.1/dns-query", R"(https:\/\/1.1.1.1\/dns-query)")},
        {"an escaped letter in the node's text", Edited("www.example.com", R"(www.ex\u0061mple.com)")},
        {"a number with an exponent", Edited(R"("port":53)", R"("port":5.3e1)")},
        {"a port as a float", Edited(R"("port":443)", R"("port":443.0)")},
        {"an edit after the node's values", Edited(R"("outboundTag":"dns-out")", R"("outboundTag":"proxy")")},
    };
    // Every form is refused by the full validation, whatever the substring test makes of it.
    for (const auto& [name, text] : cases) EXPECT_FALSE(ValidateTunDocument(text)) << name;
}

// Edits that would reroute every user's traffic or resolvers, or send it unprotected; each
// keeps the required fragments.
TEST(TunAllowlistTest, EditsThatReroutedTheMachineAreRefused) {
    // The last routing rule and the direct outbound are named once so that the cases below can
    // match them exactly.
    const std::string lastRule = R"({"type":"field","network":"tcp,udp","outboundTag":"proxy"})";
    const std::string direct = R"({"tag":"direct","protocol":"freedom"})";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"gateway over loopback", Edited(R"("198.18.0.1/30")", R"("127.0.0.1/8")")},
        {"gateway over the LAN", Edited(R"("198.18.0.1/30")", R"("192.168.1.1/24")")},
        {"gateway over everything", Edited(R"("198.18.0.1/30")", R"("0.0.0.0/0")")},
        {"IPv6 gateway on loopback", Edited(R"("fdfe:dcba:9876::1/126")", R"("::1/128")")},
        {"adapter resolver on loopback", Edited(R"("dns":["1.1.1.1")", R"("dns":["127.0.0.1")")},
        {"DoH server on loopback", Edited("https://1.1.1.1/dns-query", "https://127.0.0.1/dns-query")},
        {"DoH server of the metadata service",
         Edited("https://8.8.8.8/dns-query", "https://169.254.169.254/dns-query")},
        {"a second server", Edited(R"("vnext":[{)", R"("vnext":[{"address":"203.0.113.9","port":1,"users":[]},{)")},
        {"a second user",
         Edited(R"("users":[{)", R"("users":[{"id":"x","encryption":"none","flow":""},{)")},
        {"a second direct outbound", Edited(direct, direct + "," + direct)},
        {"the proxy without security", Edited(R"("security":"reality",)", "")},
        {"the proxy without stream settings",
         Edited(R"(,"streamSettings":{"network":"tcp","security":"reality","realitySettings":{"serverName":)"
                R"("www.example.com","fingerprint":"chrome","publicKey":"jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0",)"
                R"("shortId":"0123abcd"}})",
                "")},
        {"no port-53 rule", Edited(R"({"type":"field","port":53,"network":"tcp,udp","outboundTag":"dns-out"},)", "")},
        {"internal DNS direct",
         Edited(R"("inboundTag":["dns-internal"],"outboundTag":"proxy")",
                R"("inboundTag":["dns-internal"],"outboundTag":"direct")")},
        {"everything to the DNS outbound",
         Edited(lastRule, R"({"type":"field","network":"tcp,udp","outboundTag":"dns-out"})")},
        {"sniffing that routes", Edited(R"("routeOnly":true)", R"("routeOnly":false)")},
        {"a plain domain", Edited(R"(["geosite:cn"])", R"(["geosite:cn","com"])")},
        {"an unknown list", Edited(R"(["geosite:cn"])", R"(["geosite:no-such-list"])")},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_TRUE(PassesTunAllowlist(text)) << name;  // only the comparison refuses these
        EXPECT_FALSE(ValidateTunDocument(text)) << name;
    }
}

// The application's document for any node the rules admit is admitted; a node they refuse is
// refused even in a document the application's own writer made.
TEST(TunAllowlistTest, TheDocumentOfEachAdmittedNodeIsAdmitted) {
    // The base node stays fixed; each case below copies it and changes only the fields it names.
    const xray::NodeSettings base{.address = "203.0.113.10",
                                  .port = 443,
                                  .uuid = "b831381d-6324-4d53-ad4f-8cda48b30811",
                                  .flow = "xtls-rprx-vision",
                                  .serverName = "www.example.com",
                                  .publicKey = "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0",
                                  .shortId = "0123abcd"};
    // with copies base, applies the change, and returns the copy, leaving base unchanged.
    const auto with = [&](const std::function<void(xray::NodeSettings&)>& change) {
        xray::NodeSettings node = base;
        change(node);
        return node;
    };
    const std::vector<std::pair<const char*, xray::NodeSettings>> admittedNodes = {
        {"IPv6", with([](auto& n) { n.address = "2001:db8::1"; })},
        {"internationalised name", with([](auto& n) { n.address = "例子.测试"; })},
        {"port 1", with([](auto& n) { n.port = 1; })},
        {"port 65535", with([](auto& n) { n.port = 65535; })},
        {"empty flow and short id", with([](auto& n) {
             n.flow.clear();
             n.shortId.clear();
         })},
        {"text to escape", with([](auto& n) { n.serverName = "a\"b\\c/d\t\x01\x7F"; })},
        {"text that looks like JSON",
         with([](auto& n) { n.shortId = R"(x"},"api2":{"listen2":"\)"; })},
        {"paths and prefixes as text",
         with([](auto& n) {
             n.publicKey = "ext:x.dat:cn";
             n.flow = "C:\\x";
             n.uuid = "env:X";
         })},
        {"non-ASCII text", with([](auto& n) { n.serverName = "香港 🚀 é"; })},
        {"every value at its bound", xray::testing::longestTunNode()},
        {"a host name at its limit, without the final dot", with([](auto& n) {
             n.address = xray::testing::longestTunNode().address;
             // Dropping the last byte leaves the host name at its limit without the final dot.
             n.address.pop_back();
         })},
        {"plain text at the bound", with([](auto& n) { n.serverName.assign(xray::kMaxNodeText, 'a'); })},
        {"texts written as numbers are, at the bound",
         with([](auto& n) {
             n.address = xray::testing::longestTunNode().address;
             // Digits replace the letters, so the labels read like numbers while the length stays
             // the same.
             std::replace(n.address.begin(), n.address.end(), 'a', '1');
             n.serverName.assign(xray::kMaxNodeText, '9');
             n.publicKey.clear();
             while (n.publicKey.size() < xray::kMaxNodeText) n.publicKey += "-1.5e+7E";
             n.publicKey.resize(xray::kMaxNodeText);
         })},
    };
    for (const auto& [name, node] : admittedNodes) {
        for (const auto routing : {xray::Routing::global, xray::Routing::rule}) {
            // Each admitted node must validate under both routings.
            EXPECT_TRUE(ValidateTunDocument(xray::writeTunDocument(routing, node))) << name;
        }
    }
    // Each refused at the step named: the layout refuses text past the bound, the substring
    // test a forbidden fragment, the node rules the rest.
    using enum TunDocumentVerdict;
    const std::vector<std::tuple<const char*, xray::NodeSettings, TunDocumentVerdict>> refused = {
        {"address read from the environment", with([](auto& n) { n.address = "env:USERPROFILE"; }),
         nodeOutsideTheRules},
        {"address list", with([](auto& n) { n.address = "a.example,b.example"; }), nodeOutsideTheRules},
        {"empty address", with([](auto& n) { n.address.clear(); }), nodeOutsideTheRules},
        {"address with an empty label", with([](auto& n) { n.address = "a..example"; }), nodeOutsideTheRules},
        {"address of a file", with([](auto& n) { n.address = "/etc/passwd"; }), nodeOutsideTheRules},
        // The ceiling rests on the host-name limit: 253 bytes, 254 with the final dot.
        {"host name one byte past its limit",
         with([](auto& n) { n.address = "a" + xray::testing::longestTunNode().address; }), nodeOutsideTheRules},
        {"host name one byte past its limit, without the final dot",
         with([](auto& n) { n.address = ("a" + xray::testing::longestTunNode().address).substr(0, 254); }),
         nodeOutsideTheRules},
        {"a host name that is a forbidden name", with([](auto& n) { n.address = "api"; }), failsTheAllowlist},
        {"port 0", with([](auto& n) { n.port = 0; }), nodeOutsideTheRules},
        {"port 65536", with([](auto& n) { n.port = 65536; }), nodeOutsideTheRules},
        {"port of six digits", with([](auto& n) { n.port = 100443; }), notTheWritersLayout},
        {"negative port", with([](auto& n) { n.port = -443; }), notTheWritersLayout},
        {"a forbidden name as text", with([](auto& n) { n.serverName = "listen"; }), failsTheAllowlist},
        {"text ending in a forbidden name", with([](auto& n) { n.shortId = "x\"api"; }), failsTheAllowlist},
        {"a user id past the bound", with([](auto& n) { n.uuid.assign(xray::kMaxNodeText + 1, 'a'); }),
         notTheWritersLayout},
        {"a flow past the bound", with([](auto& n) { n.flow.assign(xray::kMaxNodeText + 1, 'a'); }),
         notTheWritersLayout},
        {"a server name past the bound",
         with([](auto& n) { n.serverName.assign(xray::kMaxNodeText + 1, 'a'); }), notTheWritersLayout},
        {"a public key past the bound", with([](auto& n) { n.publicKey.assign(xray::kMaxNodeText + 1, 'a'); }),
         notTheWritersLayout},
        {"a short id past the bound", with([](auto& n) { n.shortId.assign(xray::kMaxNodeText + 1, 'a'); }),
         notTheWritersLayout},
        {"an address past the bound", with([](auto& n) { n.address.assign(xray::kMaxNodeText + 1, 'a'); }),
         notTheWritersLayout},
        {"control bytes past the bound",
         with([](auto& n) { n.serverName.assign(xray::kMaxNodeText + 1, '\x01'); }), notTheWritersLayout},
    };
    for (const auto& [name, node, verdict] : refused) {
        for (const auto routing : {xray::Routing::global, xray::Routing::rule}) {
            // CheckTunDocument reports the first step that refuses, so each row pins its refusal
            // to one named step.
            EXPECT_EQ(CheckTunDocument(xray::writeTunDocument(routing, node)), verdict) << name;
        }
    }
}

// `text` with `item` inserted after `at` as often as it fits, then `last`, and filled with
// `fill` right after `at` so that it is exactly `size` bytes.
std::string GrownTo(std::size_t size, std::string text, const std::string& at, const std::string& item,
                    const std::string& last = "", char fill = ' ') {
    std::string items;
    while (text.size() + items.size() + item.size() + last.size() <= size) items += item;
    items += last;
    // The fill goes in front of the items, right after at; text plus last must already fit within
    // size.
    items.insert(0, size - text.size() - items.size(), fill);
    // Everything is inserted after the first occurrence of at only.
    text.insert(text.find(at) + at.size(), items);
    EXPECT_EQ(text.size(), size);
    return text;
}

// Each step before the last refuses what none before it refuses, and each has a row here that
// only it refuses: payloads at the ceiling for the costly shapes, which without that step
// would be read by a later one. The service answers every refusal alike; the verdict tells
// the steps apart.
TEST(TunAllowlistTest, EachStepRefusesWhatOnlyItRefuses) {
    using enum TunDocumentVerdict;
    const std::size_t ceiling = xray::kMaxTunDocumentSize;
    const xray::NodeSettings longestNode = xray::testing::longestTunNode();
    const std::string longest = xray::writeTunDocument(xray::Routing::rule, longestNode);
    // The writer's longest document is exactly the ceiling, so one byte more anywhere crosses it.
    ASSERT_EQ(longest.size(), ceiling);
    const std::string doh = "https://1.1.1.1/dns-query";
    // The longest document with the last escape of its short id replaced.
    const auto withLastShortIdByte = [&](const std::string& bytes) {
        std::string text = longest;
        return text.replace(text.rfind("\\u0001"), 6, bytes);
    };
    const std::vector<std::tuple<const char*, std::string, TunDocumentVerdict>> cases = {
        {"the longest document", longest, admitted},
        {"the longest document and one byte more", longest + " ", pastTheCeiling},
        {"the longest document and a NUL", longest + std::string(1, '\0'), pastTheCeiling},
        {"the longest node with one more text byte",
         [&] {
             xray::NodeSettings node = longestNode;
             // One more control byte grows the written text by its six-byte escape, which carries
             // the longest document past the ceiling.
             node.shortId.push_back('\x01');
             return xray::writeTunDocument(xray::Routing::rule, node);
         }(),
         pastTheCeiling},
        {"the rule document padded past the ceiling", kRule + std::string(ceiling + 1 - kRule.size(), ' '),
         pastTheCeiling},

        {"the longest document with its last byte changed", longest.substr(0, ceiling - 1) + "]",
         notTheWritersLayout},
        {"a string in no node's place ending in a byte that is no UTF-8", GrownTo(ceiling, kRule, doh, "a", "\xFF"),
         notTheWritersLayout},
        {"a string in no node's place ending in a raw control byte", GrownTo(ceiling, kRule, doh, "a", "\x01"),
         notTheWritersLayout},
        {"a number in no node's place", GrownTo(ceiling, kRule, "\"mtu\":1", "0", "", '0'), notTheWritersLayout},
        {"a list of numbers before the node", GrownTo(ceiling, kRule, "\"servers\":[\"" + doh + "\"", ",0"),
         notTheWritersLayout},
        {"a raw control byte in a text", Edited("www.example.com", "www.example.com\x01"), notTheWritersLayout},
        {"an escape the writer writes otherwise", Edited("www.example.com", "www.ex\\u0061mple.com"),
         notTheWritersLayout},
        {"a control byte escaped in capitals", withLastShortIdByte("\\u001E"), notTheWritersLayout},
        {"a control byte in the longer of its escapes", withLastShortIdByte("\\u0008"), notTheWritersLayout},
        {"an escaped slash", Edited("www.example.com", "www.example.com\\/"), notTheWritersLayout},
        {"a port with a leading zero", Edited("\"port\":443", "\"port\":0443"), notTheWritersLayout},
        {"a port as a float", Edited("\"port\":443", "\"port\":443.0"), notTheWritersLayout},
        {"a port of many digits, at the ceiling", GrownTo(ceiling, kRule, "\"port\":4", "4", "", '4'),
         notTheWritersLayout},
        {"a text of many number characters, at the ceiling",
         GrownTo(ceiling, kRule, "\"shortId\":\"0", "0", "", '0'), notTheWritersLayout},
        {"a text of many escapes, at the ceiling", GrownTo(ceiling, kRule, "\"serverName\":\"", "\\u0001"),
         notTheWritersLayout},

        {"a forbidden name as the server name", Edited("\"www.example.com\"", "\"listen\""), failsTheAllowlist},
        {"a forbidden name at the end of the longest document's last text",
         [&] {
             xray::NodeSettings node = longestNode;
             // The last four bytes of the short id are replaced so that the forbidden name ends
             // the node's last text.
             node.shortId.replace(node.shortId.size() - 4, 4, "\"api");
             return xray::writeTunDocument(xray::Routing::rule, node);
         }(),
         failsTheAllowlist},

        {"an address that is no host name", Edited("203.0.113.10", "203.0.113..10"), nodeOutsideTheRules},
        {"port 65536", Edited("\"port\":443", "\"port\":65536"), nodeOutsideTheRules},

        {"a byte that is no UTF-8 in a text", Edited("www.example.com", "www.example.com\xFF"), nodeOutsideTheRules},
        {"a byte that is no UTF-8 in the address", Edited("203.0.113.10", "203.0.113.10\xC3"), nodeOutsideTheRules},
        {"a byte that is no UTF-8 at the end of the longest document's last text", withLastShortIdByte("\xC3"),
         nodeOutsideTheRules},
    };
    for (const auto& [name, text, verdict] : cases) {
        // No case is more than six bytes past the ceiling, the size of one extra escaped byte.
        EXPECT_LE(text.size(), ceiling + 6) << name;
        EXPECT_EQ(CheckTunDocument(text), verdict) << name;
        // The yes/no answer must agree with the verdict: true exactly when the verdict is
        // admitted.
        EXPECT_EQ(ValidateTunDocument(text), verdict == admitted) << name;
    }
}

// The largest payloads the check meets, 4 MiB each, pass the substring test and are refused
// by their length alone.
TEST(TunAllowlistTest, LargeHostileDocumentsAreRefused) {
    // `item` repeated after `at` until the text is as large as a payload may be.
    const auto grown = [](const std::string& at, const std::string& item) {
        std::string items;
        while (kRule.size() + items.size() + item.size() <= kMaxTunPayload) items += item;
        std::string text = kRule;
        text.insert(text.find(at) + at.size(), items);
        return text;
    };
    // Each nesting level costs two bytes, one '[' and one ']', so this depth fills the payload
    // except for a small margin.
    const std::size_t depth = (kMaxTunPayload - kRule.size() - 8) / 2;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a domain list of one list name", grown(R"("domain":["geosite:cn")", R"(,"geosite:cn")")},
        {"a DoH server list before the node's values",
         grown(R"("servers":["https://1.1.1.1/dns-query")", R"(,"https://1.1.1.1/dns-query")")},
        {"one member repeated", grown(R"("port":53)", R"(,"port":53)")},
        {"nesting", WithDnsMember("\"n\":" + std::string(depth, '[') + std::string(depth, ']'))},
        {"a number", Edited("\"mtu\":1500", "\"mtu\":1" + std::string(kMaxTunPayload - kRule.size() - 1, '0'))},
        {"a server name in the application's own document", [] {
             xray::NodeSettings node = xray::testing::longestTunNode();
             // The length is the gap between the payload and document limits, plus kMaxNodeText*6;
             // the size checks below confirm that the written document lands just under
             // kMaxTunPayload.
             node.serverName.assign(kMaxTunPayload - xray::kMaxTunDocumentSize + xray::kMaxNodeText * 6, 'a');
             return xray::writeTunDocument(xray::Routing::rule, node);
         }()},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_LE(text.size(), kMaxTunPayload) << name;
        // Staying within 64 bytes of the cap makes each case a payload of nearly the largest size.
        EXPECT_GT(text.size(), kMaxTunPayload - 64) << name;
        EXPECT_TRUE(PassesTunAllowlist(text)) << name;
        // Each passes the substring test, so only the length step refuses it.
        EXPECT_EQ(CheckTunDocument(text), TunDocumentVerdict::pastTheCeiling) << name;
    }
}

// The substring test's own search, against the library's on texts of few distinct bytes,
// where partial matches abound. Bytes above 127 among them: the search hashes bytes unsigned.
TEST(TunAllowlistTest, FragmentSearchFindsWhatFindFinds) {
    // Two of the four bytes are above 127, so a search that hashed bytes signed would diverge from
    // find.
    const std::string alphabet = {'a', '\xC5', 'b', '\x80'};
    // A fixed seed keeps every run's texts the same.
    std::mt19937 random(24);
    const auto text = [&](std::size_t size, std::size_t letters) {
        std::string out;
        for (std::size_t i = 0; i < size; ++i) out.push_back(alphabet[random() % letters]);
        return out;
    };
    for (int round = 0; round < 200'000; ++round) {
        // Fewer distinct letters make texts more repetitive and partial matches more common; a
        // needle or haystack may also be empty.
        const std::size_t letters = 1 + random() % alphabet.size();
        const std::string haystack = text(random() % 48, letters);
        const std::string needle = text(random() % 12, letters);
        // std::string::find is the reference; an empty needle counts as found in any haystack, an
        // empty one included.
        ASSERT_EQ(ContainsFragment(haystack, needle), haystack.find(needle) != std::string::npos)
            << "'" << haystack << "' '" << needle << "'";
    }
}

}  // namespace
}  // namespace orvanel::tun
