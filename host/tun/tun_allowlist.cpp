#include "host/tun/tun_allowlist.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/config_generator/node_values.h"
#include "core/config_generator/xray_contract.h"
#include "core/config_generator/xray_documents.h"
#include "host/tun/tun_frames.h"

namespace orvanel::tun {
namespace {

// Reads a start payload's node values from the places where the writer puts them and keeps
// nothing else: the payload is untrusted. It stops as soon as it holds all seven values, and
// refuses nesting deeper than the writer's documents (whose deepest place, the user's
// members, sits inside eight objects and lists) and more values than `maxValues`. Which
// values it finds only decides which document is written for the comparison; the comparison
// alone decides what is admitted.
class NodeSettingsReader {
public:
    explicit NodeSettingsReader(std::size_t maxValues) : _maxValues(maxValues) {}

    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    std::optional<xray::NodeSettings> Read(std::string_view document) {
        try {
            json::sax_parse(document, this, json::input_format_t::json, true);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (_found != kAllValues) return std::nullopt;
        return _node;
    }

    bool null() { return Scalar(); }
    bool boolean(bool) { return Scalar(); }
    bool number_float(number_float_t, const string_t&) { return Scalar(); }
    bool binary(binary_t&) { return false; }
    bool number_integer(number_integer_t value) { return Number(value); }
    bool number_unsigned(number_unsigned_t value) {
        return Number(value > 65535 ? -1 : static_cast<std::int64_t>(value));
    }
    bool string(string_t& text) {
        if (!Enter()) return false;
        for (std::size_t i = 0; i < kTextPlaces.size(); ++i) {
            if (At(kTextPlaces[i].place)) return Found(kTextBit << i, _node.*kTextPlaces[i].field, text);
        }
        return true;
    }
    bool start_object(std::size_t) { return Open(false); }
    bool start_array(std::size_t) { return Open(true); }
    bool key(string_t& name) {
        _steps.back().key = name;
        return true;
    }
    bool end_object() {
        _steps.pop_back();
        return true;
    }
    bool end_array() { return end_object(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    // The values begun so far, lists and objects included.
    std::size_t ValuesRead() const { return _values; }

private:
    struct Step {
        bool list = false;
        std::size_t elements = 0;  // in a list: the elements begun so far
        std::string key;           // in an object: the member whose value comes next
    };
    struct TextPlace {
        std::string_view place;
        std::string xray::NodeSettings::*field;
    };

    static constexpr std::size_t kWriterDepth = 8;
    static constexpr std::string_view kPortPlace = "outbounds/0/settings/vnext/0/port";
    static constexpr std::array<TextPlace, 6> kTextPlaces = {{
        {"outbounds/0/settings/vnext/0/address", &xray::NodeSettings::address},
        {"outbounds/0/settings/vnext/0/users/0/id", &xray::NodeSettings::uuid},
        {"outbounds/0/settings/vnext/0/users/0/flow", &xray::NodeSettings::flow},
        {"outbounds/0/streamSettings/realitySettings/serverName", &xray::NodeSettings::serverName},
        {"outbounds/0/streamSettings/realitySettings/publicKey", &xray::NodeSettings::publicKey},
        {"outbounds/0/streamSettings/realitySettings/shortId", &xray::NodeSettings::shortId},
    }};
    static constexpr unsigned kPortBit = 1;
    static constexpr unsigned kTextBit = 2;
    static constexpr unsigned kAllValues = (kTextBit << kTextPlaces.size()) - 1;

    std::vector<Step> _steps;
    xray::NodeSettings _node;
    unsigned _found = 0;
    std::size_t _values = 0;
    std::size_t _maxValues;

    // A value begins: in a list it is the next element. False past the bound on values.
    bool Enter() {
        if (!_steps.empty() && _steps.back().list) ++_steps.back().elements;
        return ++_values <= _maxValues;
    }

    static bool IsIndex(std::string_view part, std::size_t index) {
        std::size_t value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        return error == std::errc() && end == part.data() + part.size() && value == index;
    }

    // Whether the value that begins stands at `place`: member names and list positions from
    // the document's root, joined by "/".
    bool At(std::string_view place) const {
        for (const Step& step : _steps) {
            const auto slash = place.find('/');
            const std::string_view part = place.substr(0, slash);
            if (step.list ? !IsIndex(part, step.elements - 1) : part != step.key) return false;
            if (slash == std::string_view::npos) return &step == &_steps.back();
            place.remove_prefix(slash + 1);
        }
        return false;
    }

    // Returns false, ending the parse, once every value is there.
    bool Found(unsigned bit, std::string& field, std::string& text) {
        if ((_found & bit) == 0) {
            field = std::move(text);
            _found |= bit;
        }
        return _found != kAllValues;
    }

    bool Scalar() { return Enter(); }

    bool Number(std::int64_t value) {
        if (!Enter()) return false;
        if (!At(kPortPlace) || value < 1 || value > 65535 || (_found & kPortBit) != 0) return true;
        _node.port = static_cast<int>(value);
        _found |= kPortBit;
        return _found != kAllValues;
    }

    bool Open(bool list) {
        if (!Enter() || _steps.size() == kWriterDepth) return false;
        _steps.push_back(Step{.list = list, .elements = 0, .key = {}});
        return true;
    }
};

// Whether `text` holds a run of more than kMaxNodeText of the characters numbers are written
// with. No document of the writer's does: its numbers have at most five digits, and such a run
// inside a string value is at most one node text. The JSON reader would keep a longer number
// as text and, for one past its range, build an error message holding all of it, which costs
// many times more than reading as many bytes of anything else.
bool HoldsALongNumber(std::string_view text) {
    std::size_t run = 0;
    for (const char c : text) {
        const bool inNumber = xray::isAsciiDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
        run = inNumber ? run + 1 : 0;
        if (run > xray::kMaxNodeText) return true;
    }
    return false;
}

// What the check learns once from the writer's own TUN documents.
struct WriterShape {
    // How many values the reader begins in them before it holds the node's seven: a payload
    // that makes it begin more cannot equal one. So the reader's work is bounded by element
    // count as the ceiling bounds it by bytes: a list of thousands of small elements costs the
    // JSON reader far more per byte than one long string.
    std::size_t valuesUpToTheNode = 0;
    // The text each routing mode writes after the node's last value (the short id). The two
    // documents differ only there, so the end of a payload tells which one it can equal, and
    // the check writes that one alone.
    std::array<std::string, 2> textAfterTheNode;
};

const WriterShape& TheWritersShape() {
    static const WriterShape shape = [] {
        // A short id escaped as text that the document's fixed parts never hold.
        const xray::NodeSettings node{.address = "a", .port = 1, .shortId = "\x01"};
        constexpr std::string_view kEscapedShortId = "\\u0001";
        WriterShape learnt;
        for (const auto routing : {xray::Routing::global, xray::Routing::rule}) {
            const std::string text = xray::writeTunDocument(routing, node);
            learnt.textAfterTheNode[static_cast<std::size_t>(routing)] =
                text.substr(text.rfind(kEscapedShortId) + kEscapedShortId.size());
            NodeSettingsReader reader(std::numeric_limits<std::size_t>::max());
            reader.Read(text);
            learnt.valuesUpToTheNode = std::max(learnt.valuesUpToTheNode, reader.ValuesRead());
        }
        return learnt;
    }();
    return shape;
}

}  // namespace

bool ContainsFragment(std::string_view text, std::string_view fragment) {
    const std::size_t size = fragment.size();
    if (size > text.size()) return false;
    if (size < 3) return text.find(fragment) != std::string_view::npos;
    const auto* const data = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const pattern = reinterpret_cast<const unsigned char*>(fragment.data());
    // Of a pair of bytes, given its second byte: equal hashes with equal first bytes mean
    // equal second bytes.
    const auto hash = [](const unsigned char* second) {
        return static_cast<std::uint8_t>(second[0] - (second[-1] << 3));
    };
    const std::size_t last = size - 1;
    // Where in the fragment the last pair of each hash ends (1..last); 0 for none.
    std::size_t pairEnd[256] = {};
    for (std::size_t i = 1; i < last; ++i) pairEnd[hash(pattern + i)] = i;
    const std::size_t afterMismatch = last - pairEnd[hash(pattern + last)];
    pairEnd[hash(pattern + last)] = last;

    const unsigned char* const lastStart = data + text.size() - size;
    const unsigned char* start = data;
    while (start <= lastStart) {
        const unsigned char* end = start + last;
        std::size_t at = pairEnd[hash(end)];
        // A window ending in a pair the fragment lacks moves on by a whole length. The step
        // does not depend on the table, so these iterations overlap.
        while (at == 0 && end <= lastStart) {
            end += last;
            at = pairEnd[hash(end)];
        }
        // Every window still to come holds that pair.
        if (at == 0) return false;
        start = end - at;
        if (at < last) continue;
        if (std::memcmp(start, pattern, last) == 0) return true;
        start += afterMismatch;
    }
    return false;
}

bool PassesTunAllowlist(std::string_view document) {
    if (document.size() < kMinTunDocument || document.size() > kMaxTunPayload) return false;
    for (const auto fragment : xray::kTunRequiredFragments) {
        if (!ContainsFragment(document, fragment)) return false;
    }
    for (const auto fragment : xray::kTunForbiddenFragments) {
        if (ContainsFragment(document, fragment)) return false;
    }
    return true;
}

bool ValidateTunDocument(std::string_view document) {
    // Refused before any pass over it: a longer text is no document the application writes,
    // so whatever the payload holds, the check below reads a few tens of kilobytes at most.
    if (document.size() > xray::kMaxTunDocumentSize) return false;
    if (!PassesTunAllowlist(document) || HoldsALongNumber(document)) return false;
    const WriterShape& writer = TheWritersShape();
    const auto node = NodeSettingsReader(writer.valuesUpToTheNode).Read(document);
    if (!node || !xray::isNodeAddress(node->address)) return false;
    for (const auto* text : {&node->uuid, &node->flow, &node->serverName, &node->publicKey, &node->shortId}) {
        if (!xray::isNodeText(*text)) return false;
    }
    for (const auto routing : {xray::Routing::global, xray::Routing::rule}) {
        if (document.ends_with(writer.textAfterTheNode[static_cast<std::size_t>(routing)]) &&
            xray::writeTunDocument(routing, *node) == document)
            return true;
    }
    return false;
}

}  // namespace orvanel::tun
