#pragma once

#include <string>
#include <vector>

#include "core/brand_config/brand_config.h"

namespace orvanel {

// Test and demo builds only (ORVANEL_TEST_TRUST): the product brand with its seeds and
// manifest keys replaced, so that it resolves against the local service double, whose
// signing key is made at run time.
BrandConfig localServiceBrand(std::vector<std::string> seeds, ManifestKeyMap manifestPublicKeys);

}  // namespace orvanel
