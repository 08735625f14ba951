/*
 * Copies the product brand's fields, swaps in the caller's seeds and manifest keys, and builds a
 * new BrandConfig, so the replacements pass the same checks and a bad one throws
 * BrandConfigException.
 */
#include "core/brand_config/local_service_brand.h"

#include "core/brand_config/product_brand.h"

namespace orvanel {

BrandConfig localServiceBrand(std::vector<std::string> seeds, ManifestKeyMap manifestPublicKeys) {
    BrandFields fields = productBrand().fields();
    fields.bootstrapSeeds = std::move(seeds);
    fields.manifestPublicKeys = std::move(manifestPublicKeys);
    return BrandConfig(std::move(fields));
}

}  // namespace orvanel
