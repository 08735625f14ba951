#pragma once

#include <string_view>

#include <exception>
#include <map>
#include <string>
#include <vector>

namespace orvanel {

// The support chat service's embed page; the chat address adds "website_id" and "locale".
inline constexpr std::string_view kSupportChatEmbedPage = "https://go.crisp.chat/chat/embed/";

// A brand that does not validate. Not an AppFailure: the compiled-in brand always
// validates, so this is a build error that surfaces when the brand is first made.
class BrandConfigException : public std::exception {
public:
    explicit BrandConfigException(std::string message);
    const std::string& message() const noexcept { return _message; }
    // "BrandConfigException: <message>"
    const std::string& toString() const noexcept { return _text; }
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _message;
    std::string _text;
};

// Manifest signing key id → Ed25519 public key in base64url (32 bytes).
using ManifestKeyMap = std::map<std::string, std::string>;

// Everything a brand is made of; BrandConfig checks it once, when it is made.
struct BrandFields {
    std::string brandId;
    std::string displayName;
    std::string applicationId;
    std::string bundleId;
    std::vector<std::string> bootstrapSeeds;  // https addresses, tried in this order
    ManifestKeyMap manifestPublicKeys;
    std::string defaultLanguage;  // "zh", "en", "es" or "system"
    std::vector<std::string> languages;
    std::string supportChatUri;
    std::string websiteUri;
    std::string supportChatWebsiteId;  // lower-case UUID
};

// The compiled-in brand: read-only once made.
class BrandConfig {
public:
    // Validates at once; throws BrandConfigException naming the first failed check.
    explicit BrandConfig(BrandFields fields);

    const std::string& brandId() const { return _fields.brandId; }
    const std::string& displayName() const { return _fields.displayName; }
    const std::string& applicationId() const { return _fields.applicationId; }
    const std::string& bundleId() const { return _fields.bundleId; }
    const std::vector<std::string>& bootstrapSeeds() const { return _fields.bootstrapSeeds; }
    const ManifestKeyMap& manifestPublicKeys() const { return _fields.manifestPublicKeys; }
    const std::string& defaultLanguage() const { return _fields.defaultLanguage; }
    const std::vector<std::string>& languages() const { return _fields.languages; }
    const std::string& supportChatUri() const { return _fields.supportChatUri; }
    const std::string& websiteUri() const { return _fields.websiteUri; }
    const std::string& supportChatWebsiteId() const { return _fields.supportChatWebsiteId; }

    const BrandFields& fields() const { return _fields; }

private:
    BrandFields _fields;
};

}  // namespace orvanel
