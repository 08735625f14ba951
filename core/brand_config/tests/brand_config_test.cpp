/*
 * Tests BrandConfig's validation, starting from the product brand's fields. One test checks the
 * product values. A table test applies one change per row to a copy of those fields and expects
 * either acceptance or a BrandConfigException whose message names the first failed check. In
 * builds with ORVANEL_TEST_TRUST, a last test checks that localServiceBrand changes only seeds and
 * keys and still validates. Every row depends on the product brand itself validating.
 */
#include "core/brand_config/brand_config.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/brand_config/product_brand.h"
#ifdef ORVANEL_TEST_TRUST
#include "core/brand_config/local_service_brand.h"
#endif

namespace orvanel {
namespace {

// Each row starts from a brand that passes, so a refusal can only come from that row's own change.
BrandFields validFields() {
    return productBrand().fields();
}

TEST(BrandConfigTest, ProductBrandHoldsItsValues) {
    const BrandConfig brand = productBrand();
    EXPECT_EQ(brand.brandId(), "orvanel");
    EXPECT_EQ(brand.displayName(), "Orvanel");
    EXPECT_EQ(brand.applicationId(), "kestravo.client");
    EXPECT_EQ(brand.bundleId(), "kestravo.client");
    ASSERT_EQ(brand.bootstrapSeeds().size(), 1u);
    EXPECT_EQ(brand.bootstrapSeeds()[0], "https://config.orvanel.app/");
    ASSERT_EQ(brand.manifestPublicKeys().size(), 1u);
    // Only the length is checked: 32 bytes in base64url without padding take 43 characters (32 × 8
    // / 6 rounded up).
    EXPECT_EQ(brand.manifestPublicKeys().at("orvanel-manifest-01").size(), 43u);
    EXPECT_EQ(brand.defaultLanguage(), "zh");
    EXPECT_EQ(brand.languages(), (std::vector<std::string>{"zh", "en", "es"}));
    EXPECT_EQ(brand.supportChatUri(),
              "https://go.crisp.chat/chat/embed/?website_id=" + brand.supportChatWebsiteId());
    EXPECT_EQ(brand.websiteUri(), "https://orvanel.app/");
}

// change edits a copy of valid fields. message is the exact expected text, or nullptr when the
// change must be accepted.
struct RefusalCase {
    const char* name;
    std::function<void(BrandFields&)> change;
    const char* message;  // nullptr: accepted
};

// These texts are compared with EXPECT_EQ, so they must match the constructor's messages character
// for character.
constexpr const char* kBrandId = "Invalid brand_id.";
constexpr const char* kSeeds = "At least one valid HTTPS bootstrap seed is required.";
constexpr const char* kKeys = "Manifest public keys are required.";
constexpr const char* kLanguages =
    "Languages must contain zh and en, may include es, and use a supported language or system as default.";
constexpr const char* kPublic = "Public URLs must use HTTPS.";
constexpr const char* kWebsiteId = "Invalid Crisp website ID.";

TEST(BrandConfigTest, ValidationTable) {
    const std::vector<RefusalCase> cases = {
        {"brand id with digits, dash and underscore", [](auto& f) { f.brandId = "0rv_a-n"; }, nullptr},
        {"brand id empty", [](auto& f) { f.brandId = ""; }, kBrandId},
        {"brand id upper case", [](auto& f) { f.brandId = "Orvanel"; }, kBrandId},
        {"brand id starting with dash", [](auto& f) { f.brandId = "-orvanel"; }, kBrandId},
        {"brand id with final newline", [](auto& f) { f.brandId = "orvanel\n"; }, kBrandId},
        {"first failure wins",
         [](auto& f) {
             // Two failures at once: the brand id is checked before the seeds, so only the brand
             // id message may come out.
             f.brandId = "X";
             f.bootstrapSeeds.clear();
         },
         kBrandId},
        {"no seeds", [](auto& f) { f.bootstrapSeeds.clear(); }, kSeeds},
        {"seed with query", [](auto& f) { f.bootstrapSeeds = {"https://seed.example/m?v=1"}; }, nullptr},
        {"seed with fragment", [](auto& f) { f.bootstrapSeeds = {"https://seed.example/#m"}; }, kSeeds},
        {"seed over http", [](auto& f) { f.bootstrapSeeds.push_back("http://seed.example/"); }, kSeeds},
        {"seed with user-info", [](auto& f) { f.bootstrapSeeds = {"https://u:p@seed.example/"}; }, kSeeds},
        {"seed without host", [](auto& f) { f.bootstrapSeeds = {"https:///"}; }, kSeeds},
        {"seed relative", [](auto& f) { f.bootstrapSeeds = {"/manifest"}; }, kSeeds},
        {"no keys", [](auto& f) { f.manifestPublicKeys.clear(); }, kKeys},
        {"empty key id", [](auto& f) { f.manifestPublicKeys[""] = "x"; }, kKeys},
        {"system as default", [](auto& f) { f.defaultLanguage = "system"; }, nullptr},
        {"without es",
         [](auto& f) {
             // es is optional and the order is free; the default stays zh, which is still in the
             // set.
             f.languages = {"en", "zh"};
         },
         nullptr},
        {"default outside the set", [](auto& f) { f.defaultLanguage = "fr"; }, kLanguages},
        {"language outside the set", [](auto& f) { f.languages.push_back("fr"); }, kLanguages},
        {"system in the list", [](auto& f) { f.languages.push_back("system"); }, kLanguages},
        {"without en",
         [](auto& f) {
             // The default is still zh, so the missing en is the only reason for a refusal.
             f.languages = {"zh", "es"};
         },
         kLanguages},
        {"chat over http", [](auto& f) { f.supportChatUri = "http://chat.example/"; }, kPublic},
        {"website without authority", [](auto& f) { f.websiteUri = "https:portal"; }, kPublic},
        {"website id upper case",
         [](auto& f) { f.supportChatWebsiteId = "CE7F420F-05E9-4788-A497-1EF58E3656B6"; }, kWebsiteId},
        {"website id short", [](auto& f) { f.supportChatWebsiteId = "ce7f420f-05e9-4788-a497-1ef58e3656b"; },
         kWebsiteId},
    };
    for (const auto& c : cases) {
        // All rows share one test, so each failure is labelled with its row name.
        SCOPED_TRACE(c.name);
        BrandFields fields = validFields();
        c.change(fields);
        if (c.message == nullptr) {
            // The brace-built temporary exists only so the construction can be checked for not
            // throwing.
            EXPECT_NO_THROW(BrandConfig{fields});
            continue;
        }
        try {
            BrandConfig brand{fields};
            // Reached only when construction returned. ADD_FAILURE records the missing refusal and
            // lets the remaining rows run.
            ADD_FAILURE() << "accepted";
        } catch (const BrandConfigException& error) {
            EXPECT_EQ(error.message(), c.message);
            // toString adds the class name as a prefix, so both the bare message and the prefixed
            // text are checked.
            EXPECT_EQ(error.toString(), std::string("BrandConfigException: ") + c.message);
        }
    }
}

#ifdef ORVANEL_TEST_TRUST
TEST(BrandConfigTest, LocalServiceBrandReplacesOnlySeedsAndKeys) {
    // A loopback address with a port and a path passes the seed checks, as the next line confirms.
    const BrandConfig local = localServiceBrand({"https://127.0.0.1:8443/seed/valid"}, {{"double", "key"}});
    EXPECT_EQ(local.bootstrapSeeds(), (std::vector<std::string>{"https://127.0.0.1:8443/seed/valid"}));
    EXPECT_EQ(local.manifestPublicKeys(), (ManifestKeyMap{{"double", "key"}}));
    EXPECT_EQ(local.brandId(), productBrand().brandId());
    EXPECT_EQ(local.websiteUri(), productBrand().websiteUri());
    // The local brand still goes through the constructor's checks: a plain http seed is refused
    // just as it would be in the product brand.
    EXPECT_THROW(localServiceBrand({"http://127.0.0.1:8080/"}, {{"double", "key"}}), BrandConfigException);
}
#endif

}  // namespace
}  // namespace orvanel
