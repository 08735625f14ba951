#pragma once

#include <string_view>

#include "core/brand_config/brand_config.h"

namespace orvanel {

// The brand of the product build.
BrandConfig productBrand();

// The envelope the program falls back to when neither a seed nor the cache gives a
// manifest: signed with the private half of the product's "orvanel-manifest-01" key,
// which never enters the repository. It lists the portal's own API and expires on
// 2027-11-20T10:00:18.744Z.
std::string_view builtInManifestEnvelope();

}  // namespace orvanel
