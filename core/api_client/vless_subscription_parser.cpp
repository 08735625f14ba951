#include "core/api_client/vless_subscription_parser.h"

#include <openssl/evp.h>

#include <array>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "core/api_client/vless_link.h"
#include "core/api_client/vless_text.h"
#include "core/app_core/base64.h"
#include "core/app_core/failures.h"
#include "core/app_core/json.h"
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

std::string sha256Hex(std::string_view bytes) {
    // Fetched once: looking the algorithm up on every call costs as much as the digest.
    static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (sha256 == nullptr ||
        EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, sha256, nullptr) != 1) {
        throw std::runtime_error("SHA-256 digest failed");
    }
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

// The digest input of a node id. Ids are kept across refreshes (the selected node is
// remembered by id), so this encoding is fixed: compact, non-ASCII written as itself, only
// the quotation mark, the backslash and control characters escaped. Do not change it.
std::string idDigestInput(const std::string& rawName, const std::string& host, int port,
                          const std::string& uuid, const std::string& serverName,
                          const std::string& publicKey, const std::string& shortId, const std::string& flow) {
    const OrderedJson list = OrderedJson::array(
        {rawName, host, port, vless_text::asciiLower(uuid), serverName, publicKey, shortId, flow});
    return list.dump(-1, ' ', false, nlohmann::detail::error_handler_t::strict);
}

// The first of `keys` that the query holds, else the fallback.
std::string_view parameterOr(const VlessLink& link, std::initializer_list<std::string_view> keys,
                             std::string_view fallback) {
    for (const auto key : keys) {
        if (const std::string* value = link.parameter(key)) return *value;
    }
    return fallback;
}

// Calls fn with each line of the text; lines end at "\n", "\r\n" or "\r".
template <class Fn>
void forEachLine(std::string_view text, Fn&& fn) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r') continue;
        fn(text.substr(start, i - start));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    fn(text.substr(start));
}

}  // namespace

ParsedVlessSubscription::ParsedVlessSubscription(std::vector<VlessNodeLease> nodes)
    : _nodes(std::move(nodes)) {
    if (_nodes.empty()) throw SubscriptionUnavailable();
}

ParsedVlessSubscription VlessSubscriptionParser::parse(std::string_view body, Instant leaseExpiry) const {
    std::string decoded;
    const std::string_view text = decodeBody(body, decoded);
    OccurrenceTable occurrences;
    std::vector<VlessNodeLease> nodes;
    std::size_t index = 0;
    forEachLine(text, [&](std::string_view rawLine) {
        const std::string_view line = vless_text::trimSpace(rawLine);
        if (line.empty()) return;
        if (auto lease = parseLine(line, index, occurrences, leaseExpiry)) nodes.push_back(std::move(*lease));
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
                                                                 OccurrenceTable& occurrences,
                                                                 Instant leaseExpiry) {
    auto link = splitVlessLink(line);
    if (!link) return std::nullopt;
    if (!isUuid(link->userInfo)) return std::nullopt;

    // A parameter given empty stays empty; only an absent one takes the fallback.
    const std::string_view transport = parameterOr(*link, {"type", "network"}, "tcp");
    if (transport != "tcp" && transport != "raw") return std::nullopt;
    if (parameterOr(*link, {"security"}, "") != "reality") return std::nullopt;
    if (parameterOr(*link, {"encryption"}, "none") != "none") return std::nullopt;
    std::string serverName(parameterOr(*link, {"sni", "serverName"}, ""));
    std::string publicKey(parameterOr(*link, {"pbk", "publicKey"}, ""));
    if (serverName.empty() || publicKey.empty()) return std::nullopt;
    std::string shortId(parameterOr(*link, {"sid", "shortId"}, ""));
    std::string flow(parameterOr(*link, {"flow"}, kDefaultFlow));

    std::string rawName(vless_text::trimSpace(link->fragment));
    for (const auto word : kInformationWords) {
        if (rawName.find(word) != std::string::npos) return std::nullopt;
    }
    const std::string digest = sha256Hex(
        idDigestInput(rawName, link->host, link->port, link->userInfo, serverName, publicKey, shortId, flow));
    const int occurrence = ++occurrences[digest];
    std::string id;
    id.reserve(kIdPrefix.size() + digest.size() + 12);
    id.append(kIdPrefix).append(digest).append("-").append(std::to_string(occurrence));

    std::string name =
        rawName.empty() ? std::string(kDefaultNamePrefix) + std::to_string(index + 1) : std::move(rawName);
    std::string countryCode = countryCodeOf(name).value_or(std::string());

    return VlessNodeLease{.id = std::move(id),
                          .name = std::move(name),
                          .countryCode = std::move(countryCode),
                          .address = std::move(link->host),
                          .port = link->port,
                          .uuid = std::move(link->userInfo),
                          .serverName = std::move(serverName),
                          .publicKey = std::move(publicKey),
                          .shortId = std::move(shortId),
                          .flow = std::move(flow),
                          .expiresAt = leaseExpiry};
}

std::optional<std::string> VlessSubscriptionParser::countryCodeOf(std::string_view name) {
    // The table's Latin words are ASCII, so ASCII upper-casing finds them; the Chinese
    // fragments have no case and are found byte for byte.
    const std::string upper = vless_text::asciiUpper(name);
    for (const auto& [fragment, code] : kRegions) {
        if (upper.find(fragment) != std::string::npos) return std::string(code);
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
