#include "core/api_client/vless_subscription_parser.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/api_client/vless_link.h"
#include "core/api_client/vless_text.h"
#include "core/app_core/base64.h"
#include "core/app_core/failures.h"
#include "core/app_core/utf8.h"

namespace orvanel {
namespace {

constexpr std::string_view kDefaultFlow = "xtls-rprx-vision";
constexpr std::string_view kDefaultNamePrefix = "线路 ";
constexpr std::string_view kIdPrefix = "subscription-node-";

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

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// ^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$
bool isUuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!isHex(c)) {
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

// A digest is spread evenly already: any eight of its bytes make a good hash.
struct DigestHash {
    std::size_t operator()(const Sha256Digest& digest) const noexcept {
        std::size_t hash = 0;
        std::memcpy(&hash, digest.data(), sizeof hash);
        return hash;
    }
};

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
    out.append(std::to_string(port));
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
    std::array<char, 2 * std::tuple_size_v<Sha256Digest>> hex{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    const std::string count = std::to_string(occurrence);
    std::string id;
    id.reserve(kIdPrefix.size() + hex.size() + 1 + count.size());
    id.append(kIdPrefix).append(hex.data(), hex.size()).append("-").append(count);
    return id;
}

// The first of `keys` that the query holds, else the fallback.
std::string_view parameterOr(const VlessLink& link, std::initializer_list<std::string_view> keys,
                             std::string_view fallback) {
    for (const auto key : keys) {
        if (const auto value = link.parameter(key)) return *value;
    }
    return fallback;
}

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
    std::unordered_map<Sha256Digest, int, DigestHash> occurrences;
    VlessLinkReader links;
    std::string digestInput;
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
    std::vector<VlessNodeLease> nodes;
    std::size_t index = 0;
    forEachLine(text, [&](std::string_view rawLine) {
        const std::string_view line = vless_text::trimSpace(rawLine);
        if (line.empty()) return;
        if (auto lease = parseLine(line, index, state, leaseExpiry)) nodes.push_back(std::move(*lease));
        ++index;
    });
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

std::optional<VlessNodeLease> VlessSubscriptionParser::parseLine(std::string_view line, std::size_t index,
                                                                 LineState& state, Instant leaseExpiry) {
    const VlessLink* link = state.links.read(line);
    if (link == nullptr) return std::nullopt;
    if (!isUuid(link->userInfo)) return std::nullopt;

    // A parameter given empty stays empty; only an absent one takes the fallback.
    const std::string_view transport = parameterOr(*link, {"type", "network"}, "tcp");
    if (transport != "tcp" && transport != "raw") return std::nullopt;
    if (parameterOr(*link, {"security"}, "") != "reality") return std::nullopt;
    if (parameterOr(*link, {"encryption"}, "none") != "none") return std::nullopt;
    const std::string_view serverName = parameterOr(*link, {"sni", "serverName"}, "");
    const std::string_view publicKey = parameterOr(*link, {"pbk", "publicKey"}, "");
    if (serverName.empty() || publicKey.empty()) return std::nullopt;
    const std::string_view shortId = parameterOr(*link, {"sid", "shortId"}, "");
    const std::string_view flow = parameterOr(*link, {"flow"}, kDefaultFlow);

    const std::string_view rawName = vless_text::trimSpace(link->fragment);
    for (const auto word : kInformationWords) {
        if (rawName.find(word) != std::string_view::npos) return std::nullopt;
    }
    writeIdDigestInput(state.digestInput, rawName, link->host, link->port, link->userInfo, serverName,
                       publicKey, shortId, flow);
    const Sha256Digest digest = state.sha256.digest(state.digestInput);
    const int occurrence = ++state.occurrences[digest];

    std::string name =
        rawName.empty() ? std::string(kDefaultNamePrefix) + std::to_string(index + 1) : std::string(rawName);
    std::string countryCode = countryCodeOf(name).value_or(std::string());

    return VlessNodeLease{.id = nodeId(digest, occurrence),
                          .name = std::move(name),
                          .countryCode = std::move(countryCode),
                          .address = std::string(link->host),
                          .port = link->port,
                          .uuid = std::string(link->userInfo),
                          .serverName = std::string(serverName),
                          .publicKey = std::string(publicKey),
                          .shortId = std::string(shortId),
                          .flow = std::string(flow),
                          .expiresAt = leaseExpiry};
}

std::optional<std::string> VlessSubscriptionParser::countryCodeOf(std::string_view name) {
    // The table's Latin words are ASCII, so ASCII upper-casing finds them; the Chinese
    // fragments have no case and are found byte for byte.
    const auto sameWhenUpperCased = [](char inName, char inTable) {
        return vless_text::asciiUpper(inName) == inTable;
    };
    for (const auto& [fragment, code] : kRegions) {
        if (std::search(name.begin(), name.end(), fragment.begin(), fragment.end(), sameWhenUpperCased) !=
            name.end()) {
            return std::string(code);
        }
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
    return std::nullopt;
}

}  // namespace orvanel
