#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanel::tessaline {

// The origin of a page address: "http"/"https" with a host gives scheme://host[:port] (the
// port only when it is not the scheme's default); "file" gives "file://"; anything else,
// an address that does not parse included, gives "null".
std::string pageOrigin(std::string_view address);

// A page message that carried the window's token and a JSON object with a text "name".
struct PageMessage {
    std::string name;
    std::string dataJson;  // the JSON text of "data"; "null" when absent
    std::optional<std::string> url;
};

// Nothing when the message lacks the token prefix or its rest is not such an object.
std::optional<PageMessage> parsePageMessage(std::string_view message, std::string_view token);

// The message's own page address, kept only when it parses and has exactly the origin of
// the sending page, and never when that origin is "null".
std::optional<std::string> trustedPageUrl(const std::optional<std::string>& claimedUrl,
                                          const std::optional<std::string>& source);

}  // namespace orvanel::tessaline
