#include "host/tun/tun_allowlist.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "core/config_generator/node_values.h"
#include "core/config_generator/xray_contract.h"
#include "core/config_generator/xray_documents.h"
#include "host/tun/tun_frames.h"

namespace orvanel::tun {
namespace {

using xray::NodeSettings;

// The application's TUN document as its writer lays it out: fixed text, with the node's seven
// values between its pieces, always in the same order, and a fixed ending for each routing
// mode. All of it is learnt from the writer itself, so the check that reads a payload by this
// layout accepts every document the writer writes and needs no list of places kept by hand.
struct WriterLayout {
    static constexpr std::size_t kValues = 7;
    // A value's member of the node: a text, or the port when null.
    using Text = std::string NodeSettings::*;

    bool learnt = false;
    // The fixed text before each value, and the value, in the order the document holds them.
    std::array<std::string, kValues> textBefore;
    std::array<Text, kValues> values{};
    // The fixed text after the last value, by routing mode.
    std::array<std::string, 2> textAfter;
    // How the writer writes each ASCII byte inside a string value: as itself, or escaped.
    std::array<std::string, 0x80> written;
    // The byte each two-character escape stands for ("\n" -> line feed); -1 for none.
    std::array<int, 0x80> shortEscape{};
};

// Where `changed`'s document differs from `base`'s: one byte, or nothing when it differs
// otherwise.
std::optional<std::size_t> TheOneChangedByte(const std::string& base, const std::string& changed) {
    if (changed.size() != base.size()) return std::nullopt;
    const auto first = std::mismatch(base.begin(), base.end(), changed.begin());
    if (first.first == base.end()) return std::nullopt;
    const auto at = static_cast<std::size_t>(first.first - base.begin());
    if (base.compare(at + 1, std::string::npos, changed, at + 1) != 0) return std::nullopt;
    return at;
}

WriterLayout LearnTheWritersLayout() {
    WriterLayout layout;
    layout.shortEscape.fill(-1);
    for (int byte = 0; byte < 0x80; ++byte) {
        const std::string text = xray::encode(xray::Document(std::string(1, static_cast<char>(byte))));
        std::string& written = layout.written[static_cast<std::size_t>(byte)];
        written = text.substr(1, text.size() - 2);
        if (written.size() == 2 && written[0] == '\\') layout.shortEscape[static_cast<unsigned char>(written[1])] = byte;
    }

    // A node whose values are one byte each: written again with one value changed to another
    // byte, the document changes in that byte alone, which is where the value stands.
    const NodeSettings base{.address = "a",
                            .port = 1,
                            .uuid = "a",
                            .flow = "a",
                            .serverName = "a",
                            .publicKey = "a",
                            .shortId = "a"};
    // By routing mode, as Routing numbers them.
    const std::array<std::string, 2> written = {xray::writeTunDocument(xray::Routing::global, base),
                                                xray::writeTunDocument(xray::Routing::rule, base)};
    const std::string& rule = written[static_cast<std::size_t>(xray::Routing::rule)];
    const std::string& global = written[static_cast<std::size_t>(xray::Routing::global)];
    const std::array<WriterLayout::Text, WriterLayout::kValues> members = {
        nullptr, &NodeSettings::address, &NodeSettings::uuid, &NodeSettings::flow, &NodeSettings::serverName,
        &NodeSettings::publicKey, &NodeSettings::shortId};
    std::array<std::pair<std::size_t, WriterLayout::Text>, WriterLayout::kValues> places;
    for (std::size_t i = 0; i < members.size(); ++i) {
        NodeSettings changed = base;
        if (members[i] == nullptr) {
            changed.port = 2;
        } else {
            changed.*members[i] = "b";
        }
        const auto at = TheOneChangedByte(rule, xray::writeTunDocument(xray::Routing::rule, changed));
        if (!at) return layout;
        places[i] = {*at, members[i]};
    }
    std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t from = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (i > 0 && places[i].first == places[i - 1].first) return layout;
        layout.textBefore[i] = rule.substr(from, places[i].first - from);
        layout.values[i] = places[i].second;
        from = places[i].first + 1;
    }
    // The two modes differ only after the last value.
    if (global.compare(0, from, rule, 0, from) != 0) return layout;
    for (std::size_t mode = 0; mode < 2; ++mode) layout.textAfter[mode] = written[mode].substr(from);
    layout.learnt = true;
    return layout;
}

const WriterLayout& TheWritersLayout() {
    static const WriterLayout layout = LearnTheWritersLayout();
    return layout;
}

// Reads a payload by the writer's layout. Every step either matches what the writer writes
// for some node within the rules or refuses, so no document of such a node is refused here;
// and each byte is looked at once, with no value longer than a node text kept, so a payload
// costs at most one pass over it, whatever it holds.
class LayoutReader {
public:
    LayoutReader(const WriterLayout& layout, std::string_view document) : _layout(layout), _rest(document) {}

    // The node's values and the routing mode whose ending the payload has.
    std::optional<std::pair<NodeSettings, xray::Routing>> Read() {
        if (!_layout.learnt) return std::nullopt;
        NodeSettings node;
        for (std::size_t i = 0; i < WriterLayout::kValues; ++i) {
            if (!Skip(_layout.textBefore[i])) return std::nullopt;
            const WriterLayout::Text member = _layout.values[i];
            if (!(member == nullptr ? ReadPort(node.port) : ReadText(node.*member))) return std::nullopt;
        }
        for (const auto routing : {xray::Routing::global, xray::Routing::rule}) {
            if (_rest == _layout.textAfter[static_cast<std::size_t>(routing)]) return std::pair(std::move(node), routing);
        }
        return std::nullopt;
    }

private:
    const WriterLayout& _layout;
    std::string_view _rest;

    bool Skip(std::string_view fixed) {
        if (!_rest.starts_with(fixed)) return false;
        _rest.remove_prefix(fixed.size());
        return true;
    }

    // An integer as the writer writes one, decimal without a leading zero; a port within the
    // rules has at most five digits.
    bool ReadPort(int& port) {
        std::size_t digits = 0;
        port = 0;
        while (digits < _rest.size() && xray::isAsciiDigit(_rest[digits])) {
            if (++digits > 5) return false;
            port = port * 10 + (_rest[digits - 1] - '0');
        }
        if (digits == 0 || (digits > 1 && _rest[0] == '0')) return false;
        _rest.remove_prefix(digits);
        return true;
    }

    // A string value's content up to its closing quotation mark, which stays for the fixed
    // text after it: each ASCII byte as the writer writes it, as itself or escaped, and
    // non-ASCII bytes as they are (the node rules require UTF-8). More than a node text's
    // bound once read is more than any node within the rules holds.
    bool ReadText(std::string& text) {
        text.clear();
        std::size_t at = 0;
        while (at < _rest.size() && _rest[at] != '"') {
            const auto byte = static_cast<unsigned char>(_rest[at]);
            if (byte >= 0x80) {
                text.push_back(_rest[at++]);
            } else if (byte != '\\') {
                if (_layout.written[byte].size() != 1) return false;  // the writer escapes it
                text.push_back(_rest[at++]);
            } else {
                const auto escaped = Escaped(_rest.substr(at));
                if (!escaped) return false;
                text.push_back(static_cast<char>(*escaped));
                at += _layout.written[*escaped].size();
            }
            if (text.size() > xray::kMaxNodeText) return false;
        }
        _rest.remove_prefix(at);
        return true;
    }

    // The ASCII byte that the escape at the start of `text` stands for, when the writer writes
    // that byte so.
    std::optional<std::size_t> Escaped(std::string_view text) const {
        if (text.size() < 2) return std::nullopt;
        const auto letter = static_cast<unsigned char>(text[1]);
        if (letter != 'u') {
            if (letter >= 0x80 || _layout.shortEscape[letter] < 0) return std::nullopt;
            return static_cast<std::size_t>(_layout.shortEscape[letter]);
        }
        if (text.size() < 6) return std::nullopt;
        std::size_t value = 0;
        for (const char c : text.substr(2, 4)) {
            if (!xray::isHexDigit(c)) return std::nullopt;
            value = value * 16 + static_cast<std::size_t>(xray::isAsciiDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        if (value >= 0x80 || text.substr(0, 6) != _layout.written[value]) return std::nullopt;
        return value;
    }
};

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

TunDocumentVerdict CheckTunDocument(std::string_view document) {
    // A longer text is no document the application writes, so whatever the payload holds, the
    // steps below read a few tens of kilobytes at most.
    if (document.size() > xray::kMaxTunDocumentSize) return TunDocumentVerdict::pastTheCeiling;
    auto read = LayoutReader(TheWritersLayout(), document).Read();
    if (!read) return TunDocumentVerdict::notTheWritersLayout;
    if (!PassesTunAllowlist(document)) return TunDocumentVerdict::failsTheAllowlist;
    const auto& [node, routing] = *read;
    if (!xray::meetsTheNodeRules(xray::valuesOf(node))) return TunDocumentVerdict::nodeOutsideTheRules;
    // The node rules admit only text the writer can write (UTF-8); were the writer to refuse
    // one nonetheless, the payload is no text of its.
    try {
        if (xray::writeTunDocument(routing, node) == document) return TunDocumentVerdict::admitted;
    } catch (const nlohmann::json::exception&) {
    }
    return TunDocumentVerdict::notTheWritersText;
}

bool ValidateTunDocument(std::string_view document) {
    return CheckTunDocument(document) == TunDocumentVerdict::admitted;
}

}  // namespace orvanel::tun
