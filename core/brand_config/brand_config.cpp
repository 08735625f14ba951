/*
 * Checks brand settings when a BrandConfig is built: the constructor stores the fields and runs
 * validate. validate throws a BrandConfigException for the first rule that fails, in the order
 * brand id, bootstrap seeds, manifest keys, languages, public URLs, then the support chat website
 * id.
 */
#include "core/brand_config/brand_config.h"

#include <QRegularExpression>
#include <algorithm>

#include "core/app_core/uri.h"

namespace orvanel {
namespace {

// Anchored for the whole text: a plain "$" would also match before a final newline.
bool matchesWhole(const QString& pattern, const std::string& text) {
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    return expression.match(QString::fromStdString(text)).hasMatch();
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool isValidSeed(const std::string& seed) {
    // Seeds may carry a query but no fragment.
    return isAcceptableOutsideAddress(seed, {.allowQuery = true, .allowFragment = false});
}

bool isPublicHttpsUri(const std::string& text) {
    const auto uri = parseUri(text);
    // A URL must parse, use https and have an authority, so a bare "https:path" fails.
    return uri && uri->scheme == "https" && uri->hasAuthority;
}

bool languagesAreValid(const BrandFields& fields) {
    static const std::vector<std::string> kSupported{"zh", "en", "es"};
    if (!contains(kSupported, fields.defaultLanguage) && fields.defaultLanguage != "system") return false;
    for (const auto& language : fields.languages) {
        if (!contains(kSupported, language)) return false;
    }
    // The default may be "system", but the list itself may hold only supported codes and must
    // include both zh and en, so {"en","es"} fails.
    return contains(fields.languages, "zh") && contains(fields.languages, "en");
}

void validate(const BrandFields& fields) {
    // The first character cannot be "_" or "-", so "-brand" fails.
    if (!matchesWhole(QStringLiteral("[a-z0-9][a-z0-9_-]*"), fields.brandId)) {
        throw BrandConfigException("Invalid brand_id.");
    }
    if (fields.bootstrapSeeds.empty() ||
        !std::all_of(fields.bootstrapSeeds.begin(), fields.bootstrapSeeds.end(), isValidSeed)) {
        throw BrandConfigException("At least one valid HTTPS bootstrap seed is required.");
    }
    // Only the key ids are checked here, not the key text.
    if (fields.manifestPublicKeys.empty() || fields.manifestPublicKeys.contains("")) {
        throw BrandConfigException("Manifest public keys are required.");
    }
    if (!languagesAreValid(fields)) {
        throw BrandConfigException(
            "Languages must contain zh and en, may include es, and use a supported language or system as "
            "default.");
    }
    if (!isPublicHttpsUri(fields.supportChatUri) || !isPublicHttpsUri(fields.websiteUri)) {
        throw BrandConfigException("Public URLs must use HTTPS.");
    }
    // Only lowercase hex in the 8-4-4-4-12 shape is accepted, so an uppercase id fails.
    if (!matchesWhole(QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"),
                      fields.supportChatWebsiteId)) {
        throw BrandConfigException("Invalid Crisp website ID.");
    }
}

}  // namespace

BrandConfigException::BrandConfigException(std::string message)
    : _message(std::move(message)), _text("BrandConfigException: " + _message) {}

BrandConfig::BrandConfig(BrandFields fields) : _fields(std::move(fields)) {
    // A failed check throws out of the constructor, so no BrandConfig exists with fields that
    // break these rules.
    validate(_fields);
}

}  // namespace orvanel
