#include "core/api_client/vless_subscription_parser.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "core/api_client/vless_link.h"
#include "core/api_client/vless_text.h"
#include "core/app_core/base64.h"
#include "core/app_core/failures.h"
#include "core/app_core/utf8.h"
#include "core/config_generator/node_values.h"

namespace orvanel {
namespace {

constexpr std::string_view kDefaultFlow = "xtls-rprx-vision";
constexpr std::string_view kDefaultNamePrefix = "线路 ";
constexpr std::string_view kIdPrefix = "subscription-node-";
// The shortest line that can be a node: "vless://", a 36-character user id, "@h:1" and
// "?security=reality&sni=s&pbk=k". Percent-decoding never lengthens a part.
constexpr std::size_t kShortestNodeLine = 77;

// Searched in this order, row by row, left pair first; the first fragment that the
// upper-cased name contains wins.
// clang-format off
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kRegions = {{
    {"香港", "HK"}, {"HONG KONG", "HK"},
    {"新加坡", "SG"}, {"SINGAPORE", "SG"},
    {"日本", "JP"}, {"JAPAN", "JP"},
    {"台湾", "TW"}, {"TAIWAN", "TW"},
    {"美国", "US"}, {"UNITED STATES", "US"},
    {"德国", "DE"}, {"GERMANY", "DE"},
    {"英国", "GB"}, {"UNITED KINGDOM", "GB"},
    {"韩国", "KR"}, {"KOREA", "KR"},
    {"加拿大", "CA"}, {"CANADA", "CA"},
    {"澳大利亚", "AU"}, {"AUSTRALIA", "AU"},
}};
// clang-format on

// Panels list pseudo-nodes that only carry account information (traffic left, plan
// expiry, time to the next reset).
constexpr std::array<std::string_view, 3> kInformationWords = {"剩余流量", "套餐到期", "距离下次重置"};

constexpr char32_t kRegionalIndicatorA = 0x1F1E6;
constexpr char32_t kRegionalIndicatorZ = 0x1F1FF;

// ^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$
bool isUuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!xray::isHexDigit(c)) {
            return false;
        }
    }
    const char version = text[14];
    const char variant = text[19];
    return version >= '1' && version <= '5' &&
           (variant == '8' || variant == '9' || variant == 'a' || variant == 'b' || variant == 'A' ||
            variant == 'B');
}

using Sha256Digest = std::array<unsigned char, 32>;

// Counts the node-id digests seen so far in a body. Open addressing over a power-of-two
// table of small slots: a digest is spread evenly already, so its first eight bytes index
// the table well, and a long body costs neither a division nor an allocation per line.
class DigestCounter {
public:
    // The count of `digest` including this occurrence, from 1.
    int add(const Sha256Digest& digest) {
        if (2 * (_digests.size() + 1) > _slots.size()) resize(2 * _slots.size());
        const std::uint64_t prefix = prefixOf(digest);
        for (std::size_t at = prefix & (_slots.size() - 1);; at = (at + 1) & (_slots.size() - 1)) {
            Slot& slot = _slots[at];
            if (slot.count == 0) {
                slot = Slot{prefix, 1, static_cast<std::uint32_t>(_digests.size())};
                _digests.push_back(digest);
                return 1;
            }
            if (slot.prefix == prefix && _digests[slot.digest] == digest)
                return static_cast<int>(++slot.count);
        }
    }

    // Room for `count` digests without growing.
    void reserve(std::size_t count) {
        _digests.reserve(count);
        std::size_t size = 64;
        while (size < 2 * count) size *= 2;
        if (size > _slots.size()) resize(size);
    }

private:
    struct Slot {
        std::uint64_t prefix = 0;
        std::uint32_t count = 0;
        std::uint32_t digest = 0;  // index into _digests
    };

    static std::uint64_t prefixOf(const Sha256Digest& digest) {
        std::uint64_t prefix = 0;
        std::memcpy(&prefix, digest.data(), sizeof prefix);
        return prefix;
    }

    void resize(std::size_t size) {
        std::vector<Slot> slots(std::max<std::size_t>(64, size));
        for (const Slot& slot : _slots) {
            if (slot.count == 0) continue;
            std::size_t at = slot.prefix & (slots.size() - 1);
            while (slots[at].count != 0) at = (at + 1) & (slots.size() - 1);
            slots[at] = slot;
        }
        _slots = std::move(slots);
    }

    std::vector<Slot> _slots;
    std::vector<Sha256Digest> _digests;
};

// Appends a number in decimal.
void appendDecimal(std::string& out, std::size_t value) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

// One digest context for a whole body: making a context for every line costs about as
// much as hashing the line.
class Sha256 {
public:
    Sha256() : _context(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {}

    Sha256Digest digest(std::string_view bytes) {
        // Fetched once: looking the algorithm up on every call costs as much as the digest.
        static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        Sha256Digest digest{};
        unsigned int length = 0;
        if (sha256 == nullptr || _context == nullptr ||
            EVP_DigestInit_ex2(_context.get(), sha256, nullptr) != 1 ||
            EVP_DigestUpdate(_context.get(), bytes.data(), bytes.size()) != 1 ||
            EVP_DigestFinal_ex(_context.get(), digest.data(), &length) != 1 || length != digest.size()) {
            throw std::runtime_error("SHA-256 digest failed");
        }
        return digest;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> _context;
};

// Writes the digest input of a node id into `out`. Ids are kept across refreshes (the
// selected node is remembered by id), so this encoding is fixed: the compact JSON array
// [raw name, host, port, lower-case uuid, server name, public key, short id, flow] exactly
// as nlohmann::json's dump() writes it. Do not change it.
void writeIdDigestInput(std::string& out, std::string_view rawName, std::string_view host, int port,
                        std::string_view uuid, std::string_view serverName, std::string_view publicKey,
                        std::string_view shortId, std::string_view flow) {
    out.assign("[");
    vless_text::appendJsonString(out, rawName);
    out.push_back(',');
    vless_text::appendJsonString(out, host);
    out.push_back(',');
    appendDecimal(out, static_cast<std::size_t>(port));
    out.push_back(',');
    // Lower-casing the written string equals writing the lower-cased one: no escape holds
    // an upper-case letter.
    const auto uuidStart = static_cast<std::ptrdiff_t>(out.size());
    vless_text::appendJsonString(out, uuid);
    std::transform(out.begin() + uuidStart, out.end(), out.begin() + uuidStart, vless_text::asciiLower);
    for (const std::string_view text : {serverName, publicKey, shortId, flow}) {
        out.push_back(',');
        vless_text::appendJsonString(out, text);
    }
    out.push_back(']');
}

std::string nodeId(const Sha256Digest& digest, int occurrence) {
    constexpr std::string_view kHex = "0123456789abcdef";
    std::array<char, 2 * std::tuple_size_v<Sha256Digest> + 1> hex{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    hex.back() = '-';
    std::string id;
    id.reserve(kIdPrefix.size() + hex.size() + 12);
    id.append(kIdPrefix).append(hex.data(), hex.size());
    appendDecimal(id, static_cast<std::size_t>(occurrence));
    return id;
}

// The query keys the parser reads. A key's value is its first occurrence in the query.
enum class Key {
    type,
    network,
    security,
    encryption,
    sni,
    serverName,
    pbk,
    publicKey,
    sid,
    shortId,
    flow,
    count
};

class Parameters {
public:
    // One pass over the query, instead of a search of it for every key asked for.
    explicit Parameters(const VlessLink& link) {
        for (const auto& [name, value] : link.query) {
            const auto key = keyOf(name);
            if (key != Key::count && !_values[index(key)]) _values[index(key)] = value;
        }
    }

    // The value of the first of `keys` that the query holds, else the fallback.
    std::string_view valueOr(std::initializer_list<Key> keys, std::string_view fallback) const {
        for (const auto key : keys) {
            if (const auto& value = _values[index(key)]) return *value;
        }
        return fallback;
    }

private:
    static constexpr std::size_t index(Key key) { return static_cast<std::size_t>(key); }

    static Key keyOf(std::string_view name) {
        const auto either = [&](std::string_view a, Key ka, std::string_view b, Key kb) {
            return name == a ? ka : name == b ? kb : Key::count;
        };
        switch (name.size()) {
            case 3:
                return name == "sni" ? Key::sni : either("pbk", Key::pbk, "sid", Key::sid);
            case 4:
                return either("type", Key::type, "flow", Key::flow);
            case 7:
                return either("network", Key::network, "shortId", Key::shortId);
            case 8:
                return name == "security" ? Key::security : Key::count;
            case 9:
                return name == "publicKey" ? Key::publicKey : Key::count;
            case 10:
                return either("encryption", Key::encryption, "serverName", Key::serverName);
            default:
                return Key::count;
        }
    }

    std::array<std::optional<std::string_view>, static_cast<std::size_t>(Key::count)> _values{};
};

// Calls fn with each line of the text; lines end at "\n", "\r\n" or "\r". The ends are found
// with memchr (string_view::find), much faster than looking at every byte in turn; the next
// "\n" is kept until it is passed, so that a body of bare "\r" endings stays linear.
template <class Fn>
void forEachLine(std::string_view text, Fn&& fn) {
    const auto newlineFrom = [&](std::size_t from) { return std::min(text.find('\n', from), text.size()); };
    std::size_t start = 0;
    std::size_t newline = newlineFrom(0);
    while (true) {
        const std::size_t cr = text.substr(start, newline - start).find('\r');
        const std::size_t end = cr == std::string_view::npos ? newline : start + cr;
        fn(text.substr(start, end - start));
        if (end == text.size()) return;
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
        if (start > newline) newline = newlineFrom(start);
    }
}

}  // namespace

struct VlessSubscriptionParser::LineState {
    DigestCounter occurrences;
    VlessLinkReader links;
    std::string digestInput;
    std::string upperName;
    Sha256 sha256;
};

ParsedVlessSubscription::ParsedVlessSubscription(std::vector<VlessNodeLease> nodes)
    : _nodes(std::move(nodes)) {
    if (_nodes.empty()) throw SubscriptionUnavailable();
}

ParsedVlessSubscription VlessSubscriptionParser::parse(std::string_view body, Instant leaseExpiry) const {
    std::string decoded;
    const std::string_view text = decodeBody(body, decoded);
    LineState state;
    // Room up front for every line long enough to be a node, so that no lease is moved as the
    // list grows. In a usual body that is about the number of nodes; however many line feeds a
    // body holds, it is never more than one lease per kShortestNodeLine bytes of it.
    std::size_t candidates = 0;
    forEachLine(text, [&](std::string_view rawLine) {
        if (rawLine.size() >= kShortestNodeLine) ++candidates;
    });
    std::vector<VlessNodeLease> nodes;
    nodes.reserve(candidates);
    state.occurrences.reserve(candidates);
    std::size_t index = 0;
    forEachLine(text, [&](std::string_view rawLine) {
        const std::string_view line = vless_text::trimSpace(rawLine);
        if (line.empty()) return;
        parseLine(line, index, state, leaseExpiry, nodes);
        ++index;
    });
    // The list is kept as long as the snapshot: lines that only looked like nodes give their
    // room back.
    if (nodes.size() < nodes.capacity() / 2) nodes.shrink_to_fit();
    return ParsedVlessSubscription(std::move(nodes));
}

std::string_view VlessSubscriptionParser::decodeBody(std::string_view body, std::string& decoded) {
    const std::string_view text = vless_text::trimSpace(body);
    if (text.find("vless://") != std::string_view::npos) return text;
    for (const auto alphabet : {Base64Alphabet::standard, Base64Alphabet::url}) {
        auto bytes = decodeBase64(text, alphabet);
        if (bytes && isValidUtf8(*bytes)) {
            decoded = std::move(*bytes);
            return decoded;
        }
    }
    throw SubscriptionUnavailable(OpaqueCause{
        "BodyDecodingError", "The body is neither plain node lines nor base64 or base64url of UTF-8 text."});
}

void VlessSubscriptionParser::parseLine(std::string_view line, std::size_t index, LineState& state,
                                        Instant leaseExpiry, std::vector<VlessNodeLease>& nodes) {
    const VlessLink* link = state.links.read(line);
    if (link == nullptr) return;
    if (!isUuid(link->userInfo)) return;

    // A parameter given empty stays empty; only an absent one takes the fallback.
    const Parameters parameters(*link);
    const std::string_view transport = parameters.valueOr({Key::type, Key::network}, "tcp");
    if (transport != "tcp" && transport != "raw") return;
    if (parameters.valueOr({Key::security}, "") != "reality") return;
    if (parameters.valueOr({Key::encryption}, "none") != "none") return;
    const std::string_view serverName = parameters.valueOr({Key::sni, Key::serverName}, "");
    const std::string_view publicKey = parameters.valueOr({Key::pbk, Key::publicKey}, "");
    if (serverName.empty() || publicKey.empty()) return;
    const std::string_view shortId = parameters.valueOr({Key::sid, Key::shortId}, "");
    const std::string_view flow = parameters.valueOr({Key::flow}, kDefaultFlow);
    // A node whose TUN document the service would refuse (for its address, a forbidden
    // fragment or text past the bound) is not listed: it could connect only as a system proxy.
    // The service applies this very function.
    if (!xray::meetsTheNodeRules({.address = link->host,
                                  .port = link->port,
                                  .uuid = link->userInfo,
                                  .flow = flow,
                                  .serverName = serverName,
                                  .publicKey = publicKey,
                                  .shortId = shortId})) {
        return;
    }

    const std::string_view rawName = vless_text::trimSpace(link->fragment);
    for (const auto word : kInformationWords) {
        if (rawName.find(word) != std::string_view::npos) return;
    }
    writeIdDigestInput(state.digestInput, rawName, link->host, link->port, link->userInfo, serverName,
                       publicKey, shortId, flow);
    const Sha256Digest digest = state.sha256.digest(state.digestInput);
    const int occurrence = state.occurrences.add(digest);

    std::string name;
    if (rawName.empty()) {
        name.append(kDefaultNamePrefix);
        appendDecimal(name, index + 1);
    } else {
        name.assign(rawName);
    }
    std::string countryCode = countryCodeOf(name, state.upperName);

    nodes.push_back(VlessNodeLease{.id = nodeId(digest, occurrence),
                                   .name = std::move(name),
                                   .countryCode = std::move(countryCode),
                                   .address = std::string(link->host),
                                   .port = link->port,
                                   .uuid = std::string(link->userInfo),
                                   .serverName = std::string(serverName),
                                   .publicKey = std::string(publicKey),
                                   .shortId = std::string(shortId),
                                   .flow = std::string(flow),
                                   .expiresAt = leaseExpiry});
}

std::string VlessSubscriptionParser::countryCodeOf(std::string_view name, std::string& upperName) {
    // The table's Latin words are ASCII, so the name in ASCII upper case holds them; the
    // Chinese fragments have no case, are left alone by that and are found byte for byte.
    upperName.assign(name);
    for (char& c : upperName) c = vless_text::asciiUpper(c);
    for (const auto& [fragment, code] : kRegions) {
        if (upperName.find(fragment) != std::string::npos) return std::string(code);
    }
    // A flag: two adjacent regional-indicator letters.
    char32_t previous = 0;
    for (std::size_t at = 0; at < name.size();) {
        const auto cp = vless_text::readCodePoint(name, at);
        if (!cp) break;
        const auto isIndicator = [](char32_t c) {
            return c >= kRegionalIndicatorA && c <= kRegionalIndicatorZ;
        };
        if (isIndicator(previous) && isIndicator(cp->value)) {
            return std::string{static_cast<char>('A' + (previous - kRegionalIndicatorA)),
                               static_cast<char>('A' + (cp->value - kRegionalIndicatorA))};
        }
        previous = cp->value;
        at += cp->length;
    }
    return {};
}

}  // namespace orvanel
