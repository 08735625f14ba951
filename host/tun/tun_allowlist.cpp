#include "host/tun/tun_allowlist.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "core/config_generator/xray_contract.h"
#include "host/tun/tun_frames.h"

namespace orvanel::tun {
namespace {

// ---- Forms of text ----

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A decimal number of 1 to 3 digits without a leading zero, at most `most`.
bool IsSmallNumber(std::string_view text, unsigned most) {
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return false;
    unsigned value = 0;
    for (const char c : text) {
        if (!IsDigit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= most;
}

bool IsIpv4(std::string_view text) {
    for (int part = 0; part < 4; ++part) {
        const auto dot = text.find('.');
        if ((part < 3) == (dot == std::string_view::npos)) return false;
        if (!IsSmallNumber(text.substr(0, dot), 255)) return false;
        text = part < 3 ? text.substr(dot + 1) : std::string_view();
    }
    return true;
}

// The text form of an IPv6 address: eight groups of one to four hexadecimal digits, one run
// of them shortened to "::", the last two optionally written as an IPv4 address. No zone.
bool IsIpv6(std::string_view text) {
    std::size_t groups = 0;
    bool shortened = false;
    std::size_t at = 0;
    if (text.starts_with("::")) {
        shortened = true;
        at = 2;
    }
    while (at < text.size()) {
        auto end = text.find(':', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view group = text.substr(at, end - at);
        if (end == text.size() && group.find('.') != std::string_view::npos) {
            if (!IsIpv4(group)) return false;
            groups += 2;
        } else {
            if (group.empty() || group.size() > 4 || !std::all_of(group.begin(), group.end(), IsHexDigit))
                return false;
            ++groups;
        }
        if (end == text.size()) break;
        if (end + 1 < text.size() && text[end + 1] == ':') {
            if (shortened) return false;
            shortened = true;
            at = end + 2;
        } else {
            at = end + 1;
            if (at == text.size()) return false;  // a single trailing ":"
        }
    }
    return shortened ? groups <= 7 : groups == 8;
}

bool IsAddress(std::string_view text) {
    return IsIpv4(text) || IsIpv6(text);
}

// An address with a prefix length, "198.18.0.1/30" or "::/0".
bool IsCidr(std::string_view text) {
    const auto slash = text.rfind('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view address = text.substr(0, slash);
    const std::string_view length = text.substr(slash + 1);
    if (IsIpv4(address)) return IsSmallNumber(length, 32);
    return IsIpv6(address) && IsSmallNumber(length, 128);
}

// A host name: dot-separated labels of letters, digits, "-" and "_" (non-ASCII letters of an
// internationalised name included), with an optional final dot. Nothing the core reads as a
// prefix ("env:", "geosite:", "ext:") or a list (",") can take this form.
bool IsHostName(std::string_view text) {
    if (text.ends_with('.')) text.remove_suffix(1);
    if (text.empty() || text.size() > 253) return false;
    std::size_t label = 0;
    for (const char c : text) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !IsDigit(c) && c != '-' && c != '_' && static_cast<unsigned char>(c) < 0x80)
            return false;
        if (++label > 63) return false;
    }
    return label > 0;
}

// "geoip:cn", "geosite:private": one of the core's own lists by its name.
bool IsListName(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix) || text.size() == prefix.size()) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(prefix.size()), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-' || c == '_';
    });
}

// A DNS-over-HTTPS resolver by its IPv4 address: "https://1.1.1.1/dns-query".
bool IsDohServer(std::string_view text) {
    constexpr std::string_view scheme = "https://";
    constexpr std::string_view path = "/dns-query";
    if (!text.starts_with(scheme) || !text.ends_with(path) || text.size() < scheme.size() + path.size())
        return false;
    return IsIpv4(text.substr(scheme.size(), text.size() - scheme.size() - path.size()));
}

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

// ---- The schema: what the application's TUN documents hold at each place ----

enum class Form : std::uint8_t {
    object,         // members from `members`
    list,           // elements of the form `element`
    exact,          // one of `values`
    text,           // a node's text, passed on to the core as it is
    hostOrAddress,  // a host name or an IP address
    address,        // an IP address
    cidr,           // an IP address with a prefix length
    addressRule,    // an address, a CIDR or "geoip:" and a list name
    domainRule,     // a host name or "geosite:" and a list name
    dohServer,      // "https://" and an IPv4 address and "/dns-query"
    integer,        // least..most
    boolean,
};

// What an object or a list checks when it ends, besides its members' own forms.
enum class Check : std::uint8_t { none, oneElement, outbound, outboundSettings };

struct Slot;

struct Member {
    std::string_view name;
    const Slot* slot;
    unsigned bit;  // marks the member in the object's `seen`; 0 when nothing asks
};

struct Slot {
    Form form;
    std::span<const Member> members = {};
    const Slot* element = nullptr;
    std::span<const std::string_view> values = {};
    std::int64_t least = 0;
    std::int64_t most = 0;
    unsigned required = 0;  // member bits that must be present
    Check check = Check::none;
};

template <std::size_t N>
using Names = std::array<std::string_view, N>;

constexpr Slot kText{.form = Form::text};
constexpr Slot kHostOrAddress{.form = Form::hostOrAddress};
constexpr Slot kPort{.form = Form::integer, .least = 1, .most = 65535};
constexpr Slot kBoolean{.form = Form::boolean};

// "log"
constexpr Names<1> kLogLevels = {"warning"};
constexpr Slot kLogLevel{.form = Form::exact, .values = kLogLevels};
constexpr std::array<Member, 1> kLogMembers = {{{"loglevel", &kLogLevel, 0}}};
constexpr Slot kLog{.form = Form::object, .members = kLogMembers};

// "dns"
constexpr Names<1> kDnsTags = {"dns-internal"};
constexpr Slot kDnsTag{.form = Form::exact, .values = kDnsTags};
constexpr Slot kDohServer{.form = Form::dohServer};
constexpr Slot kDohServers{.form = Form::list, .element = &kDohServer};
constexpr Names<1> kQueryStrategies = {"UseIPv4"};
constexpr Slot kQueryStrategy{.form = Form::exact, .values = kQueryStrategies};
constexpr std::array<Member, 3> kDnsMembers = {{
    {"tag", &kDnsTag, 0},
    {"servers", &kDohServers, 0},
    {"queryStrategy", &kQueryStrategy, 0},
}};
constexpr Slot kDns{.form = Form::object, .members = kDnsMembers};

// The TUN inbound and its adapter.
constexpr unsigned kAdapterName = 1;
constexpr Names<1> kAdapterNames = {xray::kTunAdapterName};
constexpr Slot kAdapterNameSlot{.form = Form::exact, .values = kAdapterNames};
constexpr Slot kMtu{.form = Form::integer, .least = xray::kTunMtu, .most = xray::kTunMtu};
constexpr Names<1> kAdapterDescs = {xray::kTunAdapterDesc};
constexpr Slot kAdapterDesc{.form = Form::exact, .values = kAdapterDescs};
constexpr Slot kCidr{.form = Form::cidr};
constexpr Slot kCidrs{.form = Form::list, .element = &kCidr};
constexpr Slot kAddress{.form = Form::address};
constexpr Slot kAddresses{.form = Form::list, .element = &kAddress};
constexpr Names<1> kOutboundsInterfaces = {xray::kTunAutoOutboundsInterface};
constexpr Slot kOutboundsInterface{.form = Form::exact, .values = kOutboundsInterfaces};
constexpr std::array<Member, 7> kAdapterMembers = {{
    {"name", &kAdapterNameSlot, kAdapterName},
    {"mtu", &kMtu, 0},
    {"desc", &kAdapterDesc, 0},
    {"gateway", &kCidrs, 0},
    {"dns", &kAddresses, 0},
    {"autoSystemRoutingTable", &kCidrs, 0},
    {"autoOutboundsInterface", &kOutboundsInterface, 0},
}};
constexpr Slot kAdapter{.form = Form::object, .members = kAdapterMembers, .required = kAdapterName};

constexpr Names<3> kSniffedProtocols = {"http", "tls", "quic"};
constexpr Slot kSniffedProtocol{.form = Form::exact, .values = kSniffedProtocols};
constexpr Slot kSniffedProtocolList{.form = Form::list, .element = &kSniffedProtocol};
constexpr std::array<Member, 3> kSniffingMembers = {{
    {"enabled", &kBoolean, 0},
    {"destOverride", &kSniffedProtocolList, 0},
    {"routeOnly", &kBoolean, 0},
}};
constexpr Slot kSniffing{.form = Form::object, .members = kSniffingMembers};

constexpr unsigned kInboundTag = 1, kInboundProtocol = 2, kInboundSettings = 4;
constexpr Names<1> kInboundTags = {xray::kTunInboundTag};
constexpr Slot kInboundTagSlot{.form = Form::exact, .values = kInboundTags};
constexpr Names<1> kInboundProtocols = {"tun"};
constexpr Slot kInboundProtocolSlot{.form = Form::exact, .values = kInboundProtocols};
constexpr std::array<Member, 4> kInboundMembers = {{
    {"tag", &kInboundTagSlot, kInboundTag},
    {"protocol", &kInboundProtocolSlot, kInboundProtocol},
    {"settings", &kAdapter, kInboundSettings},
    {"sniffing", &kSniffing, 0},
}};
constexpr Slot kInbound{.form = Form::object,
                        .members = kInboundMembers,
                        .required = kInboundTag | kInboundProtocol | kInboundSettings};
constexpr Slot kInbounds{.form = Form::list, .element = &kInbound, .check = Check::oneElement};

// The proxy outbound's server, user and REALITY settings.
constexpr Names<1> kEncryptions = {"none"};
constexpr Slot kEncryption{.form = Form::exact, .values = kEncryptions};
constexpr std::array<Member, 3> kUserMembers = {{
    {"id", &kText, 0},
    {"encryption", &kEncryption, 0},
    {"flow", &kText, 0},
}};
constexpr Slot kUser{.form = Form::object, .members = kUserMembers};
constexpr Slot kUsers{.form = Form::list, .element = &kUser};
constexpr std::array<Member, 3> kServerMembers = {{
    {"address", &kHostOrAddress, 0},
    {"port", &kPort, 0},
    {"users", &kUsers, 0},
}};
constexpr Slot kServer{.form = Form::object, .members = kServerMembers};
constexpr Slot kServers{.form = Form::list, .element = &kServer};

constexpr Names<1> kFingerprints = {"chrome"};
constexpr Slot kFingerprint{.form = Form::exact, .values = kFingerprints};
constexpr std::array<Member, 4> kRealityMembers = {{
    {"serverName", &kText, 0},
    {"fingerprint", &kFingerprint, 0},
    {"publicKey", &kText, 0},
    {"shortId", &kText, 0},
}};
constexpr Slot kReality{.form = Form::object, .members = kRealityMembers};
constexpr Names<1> kNetworks = {"tcp"};
constexpr Slot kNetwork{.form = Form::exact, .values = kNetworks};
constexpr Names<1> kSecurities = {"reality"};
constexpr Slot kSecurity{.form = Form::exact, .values = kSecurities};
constexpr std::array<Member, 3> kStreamMembers = {{
    {"network", &kNetwork, 0},
    {"security", &kSecurity, 0},
    {"realitySettings", &kReality, 0},
}};
constexpr Slot kStream{.form = Form::object, .members = kStreamMembers};

// The DNS outbound's rules.
constexpr Names<1> kDnsActions = {"hijack"};
constexpr Slot kDnsAction{.form = Form::exact, .values = kDnsActions};
constexpr std::array<Member, 1> kDnsRuleMembers = {{{"action", &kDnsAction, 0}}};
constexpr Slot kDnsRule{.form = Form::object, .members = kDnsRuleMembers};
constexpr Slot kDnsRules{.form = Form::list, .element = &kDnsRule};

// An outbound is one of four kinds; its members must all belong to the kind its protocol
// names, and its tag must be that kind's. The "settings" object admits the members of both
// kinds that have one and reports which it held to the outbound, which judges them when it
// ends: the protocol may come after them.
constexpr unsigned kOutboundTag = 1, kOutboundProtocol = 2, kOutboundSettings = 4, kOutboundStream = 8,
                   kOutboundServers = 16, kOutboundDnsRules = 32;
constexpr Names<4> kOutboundTags = {"proxy", "direct", "block", "dns-out"};
constexpr Names<4> kOutboundProtocols = {"vless", "freedom", "blackhole", "dns"};
constexpr std::array<unsigned, 4> kOutboundKindMembers = {
    kOutboundTag | kOutboundProtocol | kOutboundSettings | kOutboundStream | kOutboundServers,
    kOutboundTag | kOutboundProtocol,
    kOutboundTag | kOutboundProtocol,
    kOutboundTag | kOutboundProtocol | kOutboundSettings | kOutboundDnsRules,
};
constexpr std::array<Member, 2> kOutboundSettingsMembers = {{
    {"vnext", &kServers, kOutboundServers},
    {"rules", &kDnsRules, kOutboundDnsRules},
}};
constexpr Slot kOutboundSettingsSlot{
    .form = Form::object, .members = kOutboundSettingsMembers, .check = Check::outboundSettings};
constexpr Slot kOutboundTagSlot{.form = Form::exact, .values = kOutboundTags};
constexpr Slot kOutboundProtocolSlot{.form = Form::exact, .values = kOutboundProtocols};
constexpr std::array<Member, 4> kOutboundMembers = {{
    {"tag", &kOutboundTagSlot, kOutboundTag},
    {"protocol", &kOutboundProtocolSlot, kOutboundProtocol},
    {"settings", &kOutboundSettingsSlot, kOutboundSettings},
    {"streamSettings", &kStream, kOutboundStream},
}};
constexpr Slot kOutbound{.form = Form::object,
                         .members = kOutboundMembers,
                         .required = kOutboundTag | kOutboundProtocol,
                         .check = Check::outbound};
constexpr Slot kOutbounds{.form = Form::list, .element = &kOutbound};

// "routing"
constexpr Names<1> kRuleTypes = {"field"};
constexpr Slot kRuleType{.form = Form::exact, .values = kRuleTypes};
constexpr Slot kRuleInboundTags{.form = Form::list, .element = &kDnsTag};
constexpr Names<3> kRuleOutboundTags = {"proxy", "direct", "dns-out"};
constexpr Slot kRuleOutboundTag{.form = Form::exact, .values = kRuleOutboundTags};
constexpr Names<1> kRuleNetworks = {"tcp,udp"};
constexpr Slot kRuleNetwork{.form = Form::exact, .values = kRuleNetworks};
constexpr Slot kAddressRule{.form = Form::addressRule};
constexpr Slot kAddressRules{.form = Form::list, .element = &kAddressRule};
constexpr Slot kDomainRule{.form = Form::domainRule};
constexpr Slot kDomainRules{.form = Form::list, .element = &kDomainRule};
constexpr std::array<Member, 7> kRuleMembers = {{
    {"type", &kRuleType, 0},
    {"inboundTag", &kRuleInboundTags, 0},
    {"port", &kPort, 0},
    {"network", &kRuleNetwork, 0},
    {"ip", &kAddressRules, 0},
    {"domain", &kDomainRules, 0},
    {"outboundTag", &kRuleOutboundTag, 0},
}};
constexpr Slot kRule{.form = Form::object, .members = kRuleMembers};
constexpr Slot kRules{.form = Form::list, .element = &kRule};
constexpr Names<1> kDomainStrategies = {"IPIfNonMatch"};
constexpr Slot kDomainStrategy{.form = Form::exact, .values = kDomainStrategies};
constexpr std::array<Member, 2> kRoutingMembers = {{
    {"domainStrategy", &kDomainStrategy, 0},
    {"rules", &kRules, 0},
}};
constexpr Slot kRouting{.form = Form::object, .members = kRoutingMembers};

// The document.
constexpr unsigned kRootInbounds = 1, kRootOutbounds = 2;
constexpr std::array<Member, 5> kRootMembers = {{
    {"log", &kLog, 0},
    {"dns", &kDns, 0},
    {"inbounds", &kInbounds, kRootInbounds},
    {"outbounds", &kOutbounds, kRootOutbounds},
    {"routing", &kRouting, 0},
}};
constexpr Slot kRoot{
    .form = Form::object, .members = kRootMembers, .required = kRootInbounds | kRootOutbounds};

// Where `text` stands in `values`; -1 when it is not there.
int IndexOf(std::span<const std::string_view> values, std::string_view text) {
    const auto at = std::find(values.begin(), values.end(), text);
    return at == values.end() ? -1 : static_cast<int>(at - values.begin());
}

bool HasTextForm(Form form, std::string_view text) {
    switch (form) {
        case Form::text:
            // The core neither opens nor resolves these: any text the subscription carries.
            return true;
        case Form::hostOrAddress:
            return IsHostName(text) || IsAddress(text);
        case Form::address:
            return IsAddress(text);
        case Form::cidr:
            return IsCidr(text);
        case Form::addressRule:
            return IsAddress(text) || IsCidr(text) || IsListName(text, "geoip:");
        case Form::domainRule:
            return IsHostName(text) || IsListName(text, "geosite:");
        case Form::dohServer:
            return IsDohServer(text);
        default:
            return false;
    }
}

enum class Kind { text, integer, boolean, other };

struct Frame {
    const Slot* slot = nullptr;
    const Member* next = nullptr;    // in an object: the member whose value comes next
    std::vector<std::string> names;  // folded, for the duplicate test when the object ends
    std::size_t elements = 0;
    unsigned seen = 0;  // member bits met
    int tagKind = -1;   // in an outbound: the kinds its tag and its protocol name
    int protocolKind = -1;
};

class TunDocumentChecker {
public:
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    bool null() { return Scalar(Kind::other); }
    bool boolean(bool) { return Scalar(Kind::boolean); }
    bool number_integer(number_integer_t value) { return Scalar(Kind::integer, {}, value); }
    bool number_unsigned(number_unsigned_t value) {
        if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) return false;
        return Scalar(Kind::integer, {}, static_cast<std::int64_t>(value));
    }
    bool number_float(number_float_t, const string_t&) { return Scalar(Kind::other); }
    bool binary(binary_t&) { return false; }
    bool string(string_t& text) { return Scalar(Kind::text, text); }

    bool start_object(std::size_t) { return Open(Form::object); }
    bool start_array(std::size_t) { return Open(Form::list); }

    // Names are matched exactly, so a name in another case, which the core's reader takes for
    // the member it folds to, is refused as unknown.
    bool key(string_t& name) {
        Frame& frame = _stack.back();
        const auto members = frame.slot->members;
        const auto member = std::find_if(members.begin(), members.end(),
                                         [&](const Member& candidate) { return candidate.name == name; });
        if (member == members.end()) return false;
        frame.seen |= member->bit;
        frame.names.push_back(Folded(name));
        frame.next = &*member;
        return true;
    }

    bool end_object() {
        Frame& frame = _stack.back();
        // Sorted once, the names' duplicates are neighbours.
        std::sort(frame.names.begin(), frame.names.end());
        if (std::adjacent_find(frame.names.begin(), frame.names.end()) != frame.names.end()) return false;
        if ((frame.seen & frame.slot->required) != frame.slot->required) return false;
        const unsigned seen = frame.seen;
        const Check check = frame.slot->check;
        if (check == Check::outbound) {
            if (frame.protocolKind < 0 || frame.tagKind != frame.protocolKind) return false;
            if ((seen & ~kOutboundKindMembers[static_cast<std::size_t>(frame.protocolKind)]) != 0)
                return false;
        }
        _stack.pop_back();
        if (check == Check::outboundSettings) _stack.back().seen |= seen;
        return true;
    }

    bool end_array() {
        const Frame& frame = _stack.back();
        const bool complete = frame.slot->check != Check::oneElement || frame.elements == 1;
        _stack.pop_back();
        return complete;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    std::vector<Frame> _stack;
    bool _rootTaken = false;

    // The slot of the value that comes next, and the member it is the value of (none in a
    // list); nothing where no value may come.
    std::pair<const Slot*, const Member*> Next() {
        if (_stack.empty()) {
            if (_rootTaken) return {nullptr, nullptr};
            _rootTaken = true;
            return {&kRoot, nullptr};
        }
        Frame& parent = _stack.back();
        if (parent.slot->form == Form::object) return {parent.next->slot, parent.next};
        ++parent.elements;
        if (parent.slot->check == Check::oneElement && parent.elements > 1) return {nullptr, nullptr};
        return {parent.slot->element, nullptr};
    }

    bool Open(Form form) {
        if (_stack.size() >= kMaxTunDocumentDepth) return false;
        const Slot* slot = Next().first;
        if (slot == nullptr || slot->form != form) return false;
        Frame frame;
        frame.slot = slot;
        _stack.push_back(std::move(frame));
        return true;
    }

    bool Scalar(Kind kind, std::string_view text = {}, std::int64_t number = 0) {
        const auto [slot, member] = Next();
        if (slot == nullptr) return false;
        switch (slot->form) {
            case Form::object:
            case Form::list:
                return false;
            case Form::integer:
                return kind == Kind::integer && number >= slot->least && number <= slot->most;
            case Form::boolean:
                return kind == Kind::boolean;
            case Form::exact: {
                if (kind != Kind::text) return false;
                const int index = IndexOf(slot->values, text);
                if (index < 0) return false;
                Frame& parent = _stack.back();
                if (parent.slot->check == Check::outbound && member != nullptr) {
                    if (member->bit == kOutboundTag) parent.tagKind = index;
                    if (member->bit == kOutboundProtocol) parent.protocolKind = index;
                }
                return true;
            }
            default:
                return kind == Kind::text && HasTextForm(slot->form, text);
        }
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
