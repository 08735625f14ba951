#include "host/tun/tun_allowlist.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/config_generator/xray_contract.h"
#include "host/tun/tun_frames.h"

namespace orvanel::tun {
namespace {

// Member names as a reader that ignores case would see them. Besides ASCII letters, the
// two characters whose simple case folding is an ASCII letter are folded: the long s
// (U+017F) and the Kelvin sign (U+212A).
std::string Folded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0xC5 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF) {
            out.push_back('s');
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x84 &&
                   static_cast<unsigned char>(text[i + 2]) == 0xAA) {
            out.push_back('k');
            i += 2;
        } else {
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
        }
    }
    return out;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool StartsWithoutCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
    }
    return true;
}

// Text the core could open as a file: a path from a root or a drive (a UNC path begins with
// a backslash), a file URL, or a reference to an asset file of the core's ("ext:", and
// "ext-ip:" and "ext-domain:" in rules). A relative name cannot be told from other text by
// its form: the members that take one are refused by their names instead.
bool NamesAFile(std::string_view text) {
    if (text.empty()) return false;
    if (text[0] == '/' || text[0] == '\\') return true;
    const char letter = static_cast<char>(text[0] | 0x20);
    if (text.size() >= 3 && letter >= 'a' && letter <= 'z' && text[1] == ':' &&
        (text[2] == '\\' || text[2] == '/'))
        return true;
    for (const std::string_view prefix : {"file:", "ext:", "ext-ip:", "ext-domain:"}) {
        if (StartsWithoutCase(text, prefix)) return true;
    }
    return false;
}

constexpr std::array<std::string_view, 5> kForbiddenNames = {"listen", "api", "metrics", "reverse",
                                                             "observatory"};
constexpr std::array<std::string_view, 5> kTopLevelNames = {"log", "dns", "inbounds", "outbounds", "routing"};
constexpr std::array<std::string_view, 4> kInboundNames = {"tag", "protocol", "settings", "sniffing"};
constexpr std::array<std::string_view, 4> kOutboundProtocols = {"vless", "freedom", "blackhole", "dns"};

template <std::size_t N>
bool OneOf(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

enum class Role { root, log, inbounds, inbound, inboundSettings, outbounds, outbound, other };
enum class Kind { object, array, string, scalar };

struct Frame {
    Role role = Role::other;
    bool isObject = false;
    std::vector<std::string> names;  // folded, for the duplicate test when the object ends
    std::string key;                 // the member whose value comes next
    std::size_t elements = 0;
    unsigned seen = 0;  // required members met, as bits
};

// Seen bits.
constexpr unsigned kSeenInbounds = 1, kSeenOutbounds = 2;
constexpr unsigned kSeenTag = 1, kSeenProtocol = 2, kSeenSettings = 4;
constexpr unsigned kSeenName = 1;

class TunDocumentChecker {
public:
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    bool null() { return Value(Kind::scalar, nullptr); }
    bool boolean(bool) { return Value(Kind::scalar, nullptr); }
    bool number_integer(number_integer_t) { return Value(Kind::scalar, nullptr); }
    bool number_unsigned(number_unsigned_t) { return Value(Kind::scalar, nullptr); }
    bool number_float(number_float_t, const string_t&) { return Value(Kind::scalar, nullptr); }
    bool binary(binary_t&) { return false; }

    bool string(string_t& text) {
        if (NamesAFile(text)) return false;
        return Value(Kind::string, &text);
    }

    bool start_object(std::size_t) { return Open(Kind::object); }
    bool start_array(std::size_t) { return Open(Kind::array); }

    bool key(string_t& name) {
        std::string folded = Folded(name);
        Frame& frame = _stack.back();
        // Member names are matched as well as values: some maps of the core (the DNS hosts)
        // take their rules as names.
        if (OneOf(kForbiddenNames, folded) || EndsWith(folded, "file") || EndsWith(folded, "path") ||
            (EndsWith(folded, "log") && frame.role != Role::root) || NamesAFile(name)) {
            return false;
        }
        frame.names.push_back(std::move(folded));
        frame.key = name;
        return true;
    }

    bool end_object() {
        Frame& frame = _stack.back();
        // Sorted once, the names' duplicates are neighbours.
        std::sort(frame.names.begin(), frame.names.end());
        if (std::adjacent_find(frame.names.begin(), frame.names.end()) != frame.names.end()) return false;
        bool complete = true;
        switch (frame.role) {
            case Role::root:
                complete = frame.seen == (kSeenInbounds | kSeenOutbounds);
                break;
            case Role::inbound:
                complete = frame.seen == (kSeenTag | kSeenProtocol | kSeenSettings);
                break;
            case Role::inboundSettings:
            case Role::outbound:
                complete = frame.seen == kSeenName;
                break;
            default:
                break;
        }
        _stack.pop_back();
        return complete;
    }

    bool end_array() {
        const bool complete = _stack.back().role != Role::inbounds || _stack.back().elements == 1;
        _stack.pop_back();
        return complete;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    std::vector<Frame> _stack;

    bool Open(Kind kind) {
        if (_stack.size() >= kMaxTunDocumentDepth) return false;
        const Role role = RoleOfNextValue();
        if (!Value(kind, nullptr)) return false;
        Frame frame;
        frame.role = role;
        frame.isObject = kind == Kind::object;
        _stack.push_back(std::move(frame));
        return true;
    }

    Role RoleOfNextValue() const {
        if (_stack.empty()) return Role::root;
        const Frame& parent = _stack.back();
        switch (parent.role) {
            case Role::root:
                if (parent.key == "log") return Role::log;
                if (parent.key == "inbounds") return Role::inbounds;
                if (parent.key == "outbounds") return Role::outbounds;
                return Role::other;
            case Role::inbounds:
                return Role::inbound;
            case Role::outbounds:
                return Role::outbound;
            case Role::inbound:
                return parent.key == "settings" ? Role::inboundSettings : Role::other;
            default:
                return Role::other;
        }
    }

    // Judges a value by its place: the member (or list) it belongs to.
    bool Value(Kind kind, const std::string* text) {
        if (_stack.empty()) return kind == Kind::object;
        Frame& parent = _stack.back();
        if (!parent.isObject) ++parent.elements;
        const std::string& key = parent.key;
        switch (parent.role) {
            case Role::root:
                if (!OneOf(kTopLevelNames, key)) return false;
                if (key == "inbounds" || key == "outbounds") {
                    parent.seen |= key == "inbounds" ? kSeenInbounds : kSeenOutbounds;
                    return kind == Kind::array;
                }
                return kind == Kind::object;
            case Role::log:
                return key == "loglevel" && kind == Kind::string;
            case Role::inbounds:
                return kind == Kind::object && parent.elements == 1;
            case Role::inbound:
                if (!OneOf(kInboundNames, key)) return false;
                if (key == "tag") {
                    parent.seen |= kSeenTag;
                    return text != nullptr && *text == xray::kTunInboundTag;
                }
                if (key == "protocol") {
                    parent.seen |= kSeenProtocol;
                    return text != nullptr && *text == "tun";
                }
                if (key == "settings") {
                    parent.seen |= kSeenSettings;
                    return kind == Kind::object;
                }
                return true;
            case Role::inboundSettings:
                if (key != "name") return true;
                parent.seen |= kSeenName;
                return text != nullptr && *text == xray::kTunAdapterName;
            case Role::outbounds:
                return kind == Kind::object;
            case Role::outbound:
                if (key != "protocol") return true;
                parent.seen |= kSeenName;
                return text != nullptr && OneOf(kOutboundProtocols, *text);
            case Role::other:
                return true;
        }
        return false;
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

bool ValidateTunDocument(std::string_view document) {
    // The parser works on untrusted text as the service's privileged account: the size is
    // bounded by the substring test, the nesting by the checker.
    if (!PassesTunAllowlist(document)) return false;
    TunDocumentChecker checker;
    try {
        return nlohmann::json::sax_parse(document, &checker, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace orvanel::tun
