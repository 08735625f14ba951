/*
 * Checks the node labels against fixed expectations: the latency figure shown for a measured probe
 * duration and a node id, the node state and its colour drawn from the controller's latency map,
 * the connection status texts, and node and country names in the interface language. Each table
 * test runs its rows through the function under test and prints the row's inputs on a mismatch.
 * The node() helper gives every lease the same id, so the name rows differ only in name and
 * country code.
 */
#include "apps/client/labels/node_labels.h"

#include <gtest/gtest.h>

#include "apps/client/services/node_probe.h"

namespace orvanel {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// The labels read the controller's map of probe results as it is.
static_assert(std::is_same_v<LatencyMeasurement, ProbeDuration>);

// Fills only the id, name and country code of a lease, and the id is "node-1" for every lease
// built here.
VlessNodeLease node(std::string name, std::string countryCode) {
    VlessNodeLease lease;
    lease.id = "node-1";
    lease.name = std::move(name);
    lease.countryCode = std::move(countryCode);
    return lease;
}

// The shown figure depends on both the duration and the id, and it does not rise with the
// duration. For "node-1", 199 ms shows 49 but 200 ms shows 40, and 554 ms shows 110 but 555 ms
// shows 100. Even 0 ms shows a figure, 46, not zero.
TEST(DisplayedLatency, WorkedValues) {
    struct Row {
        std::string id;
        microseconds measured;
        int expected;
    };
    const Row rows[] = {
        {"node-1", milliseconds(150), 46},
        {"node-1", milliseconds(199), 49},
        {"node-1", milliseconds(200), 40},
        {"node-1", milliseconds(300), 60},
        {"node-1", milliseconds(554), 110},
        {"node-1", milliseconds(555), 100},
        {"node-1", milliseconds(800), 84},
        {"node-1", milliseconds(1500), 116},
        {"node-1", milliseconds(0), 46},
        // The start value of the hash is not cut to 31 bits.
        {"", milliseconds(0), 43},
        {"", milliseconds(1000), 100},
        // Whole milliseconds, truncated.
        {"node-1", microseconds(199'999), 49},
        {"node-1", microseconds(200'000), 40},
        {"node-1", microseconds(554'999), 110},
        // The milliseconds enter the hash modulo 2^32.
        {"node-1", milliseconds((std::int64_t{1} << 32) + 1500), 116},
        // The id is hashed by its UTF-16 units: the flag is two surrogate pairs.
        {"东京-🇯🇵", milliseconds(0), 41},
        {"东京-🇯🇵", milliseconds(1500), 86},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(displayedLatencyMs(row.measured, row.id), row.expected)
            << row.id << " " << row.measured.count();
    }
    // The label is the same figure followed by " ms", so 150 ms for "node-1" gives 46 and the text
    // "46 ms".
    EXPECT_EQ(latencyLabel(milliseconds(150), "node-1"), "46 ms");
    EXPECT_EQ(latencyLabel(milliseconds(300), "node-1"), "60 ms");
}

// Sweeps 50 ids over eight durations, from 0 ms to a minute, to hold the bands the worked rows
// point to, whatever the id: under 200 ms the figure lies in 40 to 50, and from 200 ms on it lies
// in 80 to 120.
TEST(DisplayedLatency, HashedFiguresStayInTheirRanges) {
    for (int n = 0; n < 50; ++n) {
        const std::string id = "node-" + std::to_string(n);
        for (int ms : {0, 1, 150, 199, 555, 999, 5000, 60'000}) {
            const int figure = displayedLatencyMs(milliseconds(ms), id);
            if (ms < 200) {
                EXPECT_TRUE(figure >= 40 && figure <= 50) << id << " " << ms << " " << figure;
            } else {
                EXPECT_TRUE(figure >= 80 && figure <= 120) << id << " " << ms << " " << figure;
            }
        }
    }
}

// The state follows the shown figure, not the raw duration: "node-1" at 555 ms shows 100 and is
// good, while at 1500 ms it shows 116 and is fair. An id missing from the map is unknown, and an
// entry holding nothing (a timed-out probe) is unavailable.
TEST(NodeState, FromTheLatencyMap) {
    const LatencyMap latencies{
        {"timed-out", std::nullopt},
        {"figure-101", milliseconds(505)},
        {"figure-100", milliseconds(500)},
        {"node-1", milliseconds(1500)},  // hashed to 116
    };
    EXPECT_EQ(nodeState(latencies, "absent"), NodeState::unknown);
    EXPECT_EQ(nodeState(latencies, "timed-out"), NodeState::unavailable);
    EXPECT_EQ(nodeState(latencies, "figure-101"), NodeState::fair);
    EXPECT_EQ(nodeState(latencies, "figure-100"), NodeState::good);
    EXPECT_EQ(nodeState(latencies, "node-1"), NodeState::fair);
    EXPECT_EQ(nodeState({{"node-1", milliseconds(555)}}, "node-1"), NodeState::good);  // hashed to 100

    // Each state maps to one fixed ARGB colour constant, and these four values are pinned here.
    EXPECT_EQ(nodeStateColor(NodeState::unknown), 0xFF8E8E93u);
    EXPECT_EQ(nodeStateColor(NodeState::good), 0xFF1F9D62u);
    EXPECT_EQ(nodeStateColor(NodeState::fair), 0xFFE5A000u);
    EXPECT_EQ(nodeStateColor(NodeState::unavailable), 0xFFD64545u);
}

TEST(ConnectionStatusLabel, FiveStates) {
    const AppLocalizations en(Language::en);
    EXPECT_EQ(connectionStatusLabel(en, ConnectionStatus::disconnected), "Disconnected");
    EXPECT_EQ(connectionStatusLabel(en, ConnectionStatus::connecting), "Connecting…");
    EXPECT_EQ(connectionStatusLabel(en, ConnectionStatus::connected), "Connected");
    EXPECT_EQ(connectionStatusLabel(en, ConnectionStatus::disconnecting), "Disconnecting…");
    EXPECT_EQ(connectionStatusLabel(en, ConnectionStatus::error), "Connection failed");
    EXPECT_EQ(connectionStatusLabel(AppLocalizations(Language::zh), ConnectionStatus::connected), "已连接");
    EXPECT_EQ(connectionStatusLabel(AppLocalizations(Language::es), ConnectionStatus::error),
              "Error de conexión");
}

// As the rows show, a leading flag of two regional indicators is cut, together with the white
// space around it. In Chinese the rest of the name is kept. In English and Spanish, a name holding
// Chinese characters is rebuilt from the code's country name, a localized backup word and the
// trailing part, such as "02" or "LA-1". Another language falls back to English, and an unknown
// code shows upper-cased.
TEST(LocalizedNodeName, Table) {
    struct Row {
        std::string name;
        std::string code;
        const char16_t* language;
        QString expected;
    };
    const Row rows[] = {
        {"🇭🇰 香港 01", "HK", u"zh", "香港 01"},
        {"🇭🇰 香港 01", "HK", u"en", "Hong Kong (China) 01"},
        {"日本备用-02", "JP", u"en", "Backup Japan 02"},
        {"日本备用-02", "JP", u"es", "Reserva Japón 02"},
        {"日本备用-02", "JP", u"zh", "日本备用-02"},
        // Without Chinese characters a name is never rewritten.
        {"Tokyo 01", "JP", u"es", "Tokyo 01"},
        {"Tokyo 01", "JP", u"en", "Tokyo 01"},
        {"🇯🇵 Tokyo 01", "JP", u"es", "Tokyo 01"},
        // Only Chinese characters, no backup mark, no code: nothing is left.
        {"香港", "", u"en", ""},
        {"香港", "", u"es", ""},
        {"香港备用", "", u"en", "Backup"},
        // No-break and ideographic spaces around the flag are white space too.
        {"\u00A0🇯🇵\u3000東京 02\u3000", "JP", u"zh", "東京 02"},
        {"\u3000🇯🇵\u00A0東京 02", "JP", u"en", "Japan 02"},
        // Only the first of two flags goes; a flag later in the name stays.
        {"🇯🇵🇺🇸 Tokyo", "JP", u"zh", "🇺🇸 Tokyo"},
        {"🇯🇵 🇺🇸 Tokyo", "JP", u"en", "🇺🇸 Tokyo"},
        {"Tokyo 🇯🇵", "JP", u"zh", "Tokyo 🇯🇵"},
        // A single regional indicator is not a flag.
        {"🇯 东京", "JP", u"zh", "🇯 东京"},
        // Parentheses, separators at both ends and the code's own spelling.
        {"美国（洛杉矶）|LA-1", "US", u"en", "United States LA-1"},
        {"新加坡 - SG01 —", " sg ", u"es", "Singapur SG01"},
        {"英国 01", " uk ", u"en", "United Kingdom 01"},
        {"未知 01", "xx", u"en", "XX 01"},
        {"香港 01", "HK", u"fr", "Hong Kong (China) 01"},
    };
    for (const Row& row : rows) {
        // Both entry points take the same two arguments in opposite order and must give the same
        // text for every row.
        const VlessNodeLease lease = node(row.name, row.code);
        EXPECT_EQ(localizedNodeName(lease, row.language), row.expected)
            << row.name << " / " << row.code << " / " << QString::fromUtf16(row.language).toStdString();
        EXPECT_EQ(nodeDisplayName(row.language, lease), row.expected);
    }
}

// The code is trimmed and upper-cased before the lookup, so " uk " and "GB" both give United
// Kingdom. An unknown code comes back upper-cased, an empty code gives the empty text, and "fr"
// falls back to English.
TEST(LocalizedCountryName, TrimmedUpperCasedCodeInTheInterfaceLanguage) {
    struct Row {
        const char16_t* language;
        const char16_t* code;
        QString expected;
    };
    const Row rows[] = {
        {u"en", u" uk ", "United Kingdom"},
        {u"en", u"GB", "United Kingdom"},
        {u"en", u"XX", "XX"},
        {u"en", u"", ""},
        {u"zh", u"hk", "香港（中国）"},
        {u"zh", u"MO", "澳门（中国）"},
        {u"es", u"TW", "Taiwán (China)"},
        {u"es", u"TR", "Turquía"},
        {u"en", u"TR", "Türkiye"},
        {u"fr", u"jp", "Japan"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(localizedCountryName(row.language, row.code), row.expected)
            << QString::fromUtf16(row.code).toStdString();
    }
}

// Every listed code must have a real name in each of the three languages. An unknown code comes
// back as itself, so a name equal to the code would mean the table has no entry for it.
TEST(LocalizedCountryName, EveryCodeHasAllThreeNames) {
    const char16_t* codes[] = {u"AE", u"AU", u"BR", u"CA", u"CH", u"DE", u"ES", u"FR", u"GB", u"HK",
                               u"ID", u"IN", u"IT", u"JP", u"KR", u"MO", u"MX", u"MY", u"NL", u"PH",
                               u"RU", u"SG", u"TH", u"TR", u"TW", u"UK", u"US", u"VN"};
    for (const char16_t* code : codes) {
        for (const char16_t* language : {u"zh", u"es", u"en"}) {
            const QString name = localizedCountryName(language, code);
            EXPECT_FALSE(name.isEmpty());
            EXPECT_NE(name, QString::fromUtf16(code));
        }
    }
}

}  // namespace
}  // namespace orvanel
