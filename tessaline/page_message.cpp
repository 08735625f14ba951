/*
 * Reads messages that a page sends prefixed with the window's token and decides which page address
 * to keep. parsePageMessage strips the token and reads the JSON object after it. trustedPageUrl
 * then compares the origin of the address the message claims with the origin of the sending page,
 * both as pageOrigin computes them.
 */
#include "tessaline/page_message.h"

#include <nlohmann/json.hpp>

#include "core/app_core/uri.h"

namespace orvanel::tessaline {

std::string pageOrigin(std::string_view address) {
    auto uri = parseUri(address);
    if (!uri) return "null";
    if (uri->scheme == "file") return "file://";
    if ((uri->scheme == "http" || uri->scheme == "https") && uri->hasAuthority && !uri->host.empty()) {
        std::string host = uri->host.find(':') != std::string::npos ? "[" + uri->host + "]" : uri->host;
        std::string origin = uri->scheme + "://" + host;
        int defaultPort = uri->scheme == "http" ? 80 : 443;
        if (uri->port && *uri->port != defaultPort) origin += ":" + std::to_string(*uri->port);
        return origin;
    }
    return "null";
}

std::optional<PageMessage> parsePageMessage(std::string_view message, std::string_view token) {
    if (token.empty() || !message.starts_with(token)) return std::nullopt;
    // Parsing with exceptions off turns invalid JSON into a discarded value instead of throwing.
    auto body = nlohmann::json::parse(message.substr(token.size()), nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    auto name = body.find("name");
    if (name == body.end() || !name->is_string()) return std::nullopt;
    PageMessage parsed;
    parsed.name = name->get<std::string>();
    auto data = body.find("data");
    // "data" is re-serialized compactly, so a data of [1, 2] arrives as the text "[1,2]".
    parsed.dataJson = data == body.end() ? "null" : data->dump();
    auto url = body.find("url");
    if (url != body.end() && url->is_string()) parsed.url = url->get<std::string>();
    return parsed;
}

std::optional<std::string> trustedPageUrl(const std::optional<std::string>& claimedUrl,
                                          const std::optional<std::string>& source) {
    std::string origin = pageOrigin(source.value_or(""));
    if (!claimedUrl || origin == "null" || !parseUri(*claimedUrl)) return std::nullopt;
    if (pageOrigin(*claimedUrl) != origin) return std::nullopt;
    return claimedUrl;
}

}  // namespace orvanel::tessaline
