/*
 * Fetches and verifies the manifest from the brand's seeds one at a time. It returns the first
 * result that passes, and otherwise gathers each failure code into BootstrapUnavailable.
 */
#include "core/bootstrap/bootstrap_seed_resolver.h"

#include <QUrl>
#include <algorithm>

#include "core/app_core/failures.h"

namespace orvanel {
namespace {

constexpr std::string_view kUnexpectedBootstrapFailure = "unexpected_bootstrap_failure";

QUrl toUrl(const std::string& text) {
    return QUrl(QString::fromStdString(text), QUrl::StrictMode);
}

}  // namespace

BootstrapSeedResolver::BootstrapSeedResolver(std::shared_ptr<const ManifestFetcher> fetcher,
                                             ManifestVerifier verifier, std::size_t maxSeeds)
    : _fetcher(std::move(fetcher)), _verifier(std::move(verifier)), _maxSeeds(maxSeeds) {}

std::vector<std::string> BootstrapSeedResolver::_seedsToTry(
    const std::vector<std::string>& brandSeeds, const std::optional<std::string>& preferredSeed) const {
    std::vector<std::string> seeds = brandSeeds;
    if (preferredSeed) {
        const QUrl preferred = toUrl(*preferredSeed);
        const auto found = std::find_if(seeds.begin(), seeds.end(),
                                        [&](const std::string& seed) { return toUrl(seed) == preferred; });
        // rotate moves the match to the front and keeps the others in order, so [A, B, C] with C
        // preferred becomes [C, A, B]. Trimming comes after it, so a preferred seed beyond the
        // limit is still tried.
        if (found != seeds.end()) std::rotate(seeds.begin(), found, found + 1);
    }
    if (seeds.size() > _maxSeeds) seeds.resize(_maxSeeds);
    return seeds;
}

// Arguments are taken by value so that the coroutine frame keeps its own copies across co_await.
QCoro::Task<BootstrapDiscovery> BootstrapSeedResolver::discover(BrandConfig brand,
                                                                std::optional<std::int64_t> floor,
                                                                std::optional<std::string> preferredSeed,
                                                                Instant now) const {
    const std::vector<std::string> seeds = _seedsToTry(brand.bootstrapSeeds(), preferredSeed);
    AttemptCodes attempts;
    for (const auto& seed : seeds) {
        try {
            auto text = co_await _fetcher->fetch(seed);
            auto manifest = _verifier.verify(text, floor, now);
            co_return BootstrapDiscovery{std::move(manifest), std::move(text), seed};
        } catch (const AppFailure& failure) {
            attempts.push_back(failure.code());
        } catch (...) {
            attempts.emplace_back(kUnexpectedBootstrapFailure);
        }
    }
    // With an empty seed list, nothing is tried and the attempt list is empty.
    throw BootstrapUnavailable(std::move(attempts));
}

}  // namespace orvanel
