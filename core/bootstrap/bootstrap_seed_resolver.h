#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_core/instant.h"
#include "core/bootstrap/bootstrap_manifest.h"
#include "core/bootstrap/manifest_fetcher.h"
#include "core/bootstrap/manifest_verifier.h"
#include "core/brand_config/brand_config.h"

namespace orvanel {

struct BootstrapDiscovery {
    BootstrapManifest manifest;
    std::string envelopeJson;  // exactly as fetched
    std::string seed;
};

// Finds the manifest through the brand's seeds, one after another.
class BootstrapSeedResolver {
public:
    BootstrapSeedResolver(std::shared_ptr<const ManifestFetcher> fetcher, ManifestVerifier verifier,
                          std::size_t maxSeeds = 4);

    // Tries the brand's seeds in order, the one equal to `preferredSeed` (compared as
    // normalised URLs) moved to the front, at most `maxSeeds` of them. A preferred seed
    // that is not in the brand's list is not tried. When every seed fails:
    // BootstrapUnavailable whose cause is the attempt codes in order (an AppFailure's code,
    // else "unexpected_bootstrap_failure").
    QCoro::Task<BootstrapDiscovery> discover(BrandConfig brand, std::optional<std::int64_t> floor,
                                             std::optional<std::string> preferredSeed, Instant now) const;

private:
    std::vector<std::string> _seedsToTry(const std::vector<std::string>& brandSeeds,
                                         const std::optional<std::string>& preferredSeed) const;

    std::shared_ptr<const ManifestFetcher> _fetcher;
    ManifestVerifier _verifier;
    std::size_t _maxSeeds;
};

}  // namespace orvanel
