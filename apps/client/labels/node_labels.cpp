/*
 * Produces what the interface shows for the connection and its nodes: the status text, a latency
 * figure with its state colour, and node and country names in the interface language.
 * displayedLatencyMs feeds both latencyLabel and nodeState, so a node's figure and its colour
 * always agree. A node name first loses a leading flag. Then, outside Chinese, a name with Han
 * characters is rebuilt from countryName, a backup word and the part left by latinRest.
 */
#include "apps/client/labels/node_labels.h"

#include <algorithm>

#include "apps/client/labels/country_names.h"

namespace orvanel {

namespace {

// Covers CJK Extension A and the main unified ideograph block. Callers test it one UTF-16 unit at
// a time.
bool isHan(char32_t c) noexcept {
    return c >= 0x3400 && c <= 0x9FFF;
}
bool isRegionalIndicator(char32_t c) noexcept {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}
bool isSpace(char32_t c) noexcept {
    return QChar::isSpace(c);
}

// Characters that latinRest strips from both ends of what remains: white space, dashes,
// underscore, colon, bar and slash.
bool isEdgeMark(char32_t c) noexcept {
    return isSpace(c) || c == U'-' || c == U'–' || c == U'—' || c == U'_' || c == U':' || c == U'|' ||
           c == U'/';
}

// The name without one leading flag: optional white space, exactly two regional
// indicators, optional white space. Matched by code point, since each indicator is a
// surrogate pair; `cut` counts the UTF-16 units to drop.
QString withoutLeadingFlag(const QString& name) {
    // toUcs4 joins surrogate pairs, so each regional indicator is one element here.
    const QList<uint> points = QStringView(name).toUcs4();
    const auto units = [](uint point) { return point > 0xFFFF ? 2 : 1; };
    qsizetype i = 0;
    qsizetype cut = 0;
    while (i < points.size() && isSpace(points[i])) cut += units(points[i++]);
    // Needs two indicators at the first non-space position. Otherwise the name is returned
    // untouched, leading spaces included.
    if (i + 1 >= points.size() || !isRegionalIndicator(points[i]) || !isRegionalIndicator(points[i + 1]))
        return name;
    // Both indicators lie above 0xFFFF, so two code points always take four UTF-16 units.
    cut += 4;
    i += 2;
    while (i < points.size() && isSpace(points[i])) cut += units(points[i++]);
    // Example: " 🇯🇵 Tokyo" cuts 1 + 4 + 1 = 6 units, leaving "Tokyo".
    return name.mid(cut);
}

// The part of a Chinese name that other languages keep: Han runs and parentheses become
// spaces, spaces collapse, separators at both ends go.
QString latinRest(const QString& s) {
    // First pass: a run of Han characters becomes a single space, and each ASCII or full-width
    // parenthesis becomes a space.
    QString spaced;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (isHan(u)) {
            if (!spaced.endsWith(u' ')) spaced += u' ';
        } else if (u == u'（' || u == u'）' || u == u'(' || u == u')') {
            spaced += u' ';
        } else {
            spaced += c;
        }
    }
    // Second pass folds any run of white space into one ordinary space.
    QString collapsed;
    for (const QChar c : spaced) {
        if (isSpace(c.unicode())) {
            if (!collapsed.endsWith(u' ')) collapsed += u' ';
        } else {
            collapsed += c;
        }
    }
    // Third pass strips edge marks from both ends. Example: "香港01（IEPL）" becomes " 01 IEPL " and
    // then "01 IEPL".
    qsizetype begin = 0;
    qsizetype end = collapsed.size();
    while (begin < end && isEdgeMark(collapsed[begin].unicode())) ++begin;
    while (end > begin && isEdgeMark(collapsed[end - 1].unicode())) --end;
    return collapsed.mid(begin, end - begin).trimmed();
}

// Example: " jp" becomes "JP", which matches the table's upper-case codes.
QString normalizedCode(QStringView code) {
    return code.trimmed().toString().toUpper();
}

}  // namespace

// error, and any value outside the listed cases, falls through to the failed text.
QString connectionStatusLabel(const AppLocalizations& localizations, ConnectionStatus status) {
    switch (status) {
        case ConnectionStatus::disconnected:
            return localizations.text(MessageId::StatusDisconnected);
        case ConnectionStatus::connecting:
            return localizations.text(MessageId::StatusConnecting);
        case ConnectionStatus::connected:
            return localizations.text(MessageId::StatusConnected);
        case ConnectionStatus::disconnecting:
            return localizations.text(MessageId::StatusDisconnecting);
        case ConnectionStatus::error:
            break;
    }
    return localizations.text(MessageId::StatusFailed);
}

int displayedLatencyMs(LatencyMeasurement latency, std::string_view nodeId) {
    // Microseconds are truncated to whole milliseconds and then divided by 5. For example, 300 ms
    // gives 60.
    const std::int64_t ms = latency.count() / 1000;
    const std::int64_t v = ms / 5;
    // Only 200–554 ms land in 40–110 and are shown as v itself.
    if (v >= 40 && v <= 110) return static_cast<int>(v);

    // FNV-1a over the id's UTF-16 units, cut to 31 bits after every step (not before the
    // first), so the figure is stable for a node and differs between nodes.
    constexpr std::uint32_t kPrime = 16777619u;
    std::uint32_t h = 0x811C9DC5u;
    // The id is converted from UTF-8 first, so the hash runs over UTF-16 units.
    const QString id = QString::fromUtf8(nodeId.data(), static_cast<qsizetype>(nodeId.size()));
    for (const QChar unit : id) {
        h = (h ^ std::uint32_t{unit.unicode()}) * kPrime;
        h &= 0x7FFFFFFFu;
    }
    // Mixes the whole milliseconds with the id hash. Below range the figure is 40 + x % 11
    // (40–50); above range it is 80 + x % 41 (80–120).
    const std::uint32_t x = ((static_cast<std::uint32_t>(ms) ^ h) * kPrime) & 0x7FFFFFFFu;
    return v < 40 ? static_cast<int>(40 + x % 11) : static_cast<int>(80 + x % 41);
}

QString latencyLabel(LatencyMeasurement latency, std::string_view nodeId) {
    return QString::number(displayedLatencyMs(latency, nodeId)) + QStringLiteral(" ms");
}

// Each colour is fully opaque. unavailable, and any value outside the listed cases, is red.
std::uint32_t nodeStateColor(NodeState state) noexcept {
    switch (state) {
        case NodeState::unknown:
            return 0xFF8E8E93u;
        case NodeState::good:
            return 0xFF1F9D62u;
        case NodeState::fair:
            return 0xFFE5A000u;
        case NodeState::unavailable:
            break;
    }
    return 0xFFD64545u;
}

// Goes through the displayed figure, not the raw time: 530 ms shows 106 and is fair, while 300 ms
// shows 60 and is good. A slow node's 80–120 fallback can land on either side of 100.
NodeState nodeState(const LatencyMap& latencies, const std::string& nodeId) {
    const auto found = latencies.find(nodeId);
    if (found == latencies.end()) return NodeState::unknown;
    // A key whose value is empty means the node was probed without an answer.
    if (!found->second) return NodeState::unavailable;
    return displayedLatencyMs(*found->second, nodeId) > 100 ? NodeState::fair : NodeState::good;
}

QString localizedNodeName(const VlessNodeLease& node, QStringView languageCode) {
    const QString s = withoutLeadingFlag(QString::fromStdString(node.name)).trimmed();
    const Language language = languageFromCode(languageCode);
    // Chinese keeps the flagless name as it is, and so does any name without Han characters.
    if (language == Language::zh) return s;
    if (std::none_of(s.begin(), s.end(), [](QChar c) { return isHan(c.unicode()); })) return s;

    const QString code = normalizedCode(QString::fromStdString(node.countryCode));
    // An unknown code stands in for its own name. An empty code yields an empty country, which the
    // join below skips.
    const QString country = countryName(language, code).value_or(code);
    const bool backup = s.contains(QStringLiteral("备用"));

    QStringList parts;
    if (backup) parts << (language == Language::es ? QStringLiteral("Reserva") : QStringLiteral("Backup"));
    if (!country.isEmpty()) parts << country;
    if (const QString rest = latinRest(s); !rest.isEmpty()) parts << rest;
    // Example, Spanish, code "jp", name "🇯🇵 日本备用 IEPL": the backup mark is found, the country is
    // "Japón", and latinRest turns the Han run into a space, leaving "IEPL". The result is
    // "Reserva Japón IEPL".
    return parts.join(u' ');
}

// The same function with the arguments swapped.
QString nodeDisplayName(QStringView languageCode, const VlessNodeLease& node) {
    return localizedNodeName(node, languageCode);
}

// Examples: ("es", " gb") gives "Reino Unido", and ("en", "xx") gives "XX".
QString localizedCountryName(QStringView languageCode, QStringView code) {
    const QString key = normalizedCode(code);
    return countryName(languageFromCode(languageCode), key).value_or(key);
}

}  // namespace orvanel
