#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanel {

enum class Base64Alphabet { standard, url };

// Decodes base64 in one alphabet after normalising the padding: missing "=" are added, a
// length with length % 4 == 1 is refused, as is any character outside the alphabet or
// padding anywhere but at the end. Nothing on any failure.
std::optional<std::string> decodeBase64(std::string_view text, Base64Alphabet alphabet);

// Encodes with padding (standard) or without padding (url).
std::string encodeBase64(std::string_view bytes, Base64Alphabet alphabet);

}  // namespace orvanel
