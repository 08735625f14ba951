/*
 * Fetches a seed's envelope text with one HTTP GET, using the seed string directly as the request
 * URI.
 */
#include "core/bootstrap/manifest_fetcher.h"

#include "core/app_core/failures.h"

namespace orvanel {

HttpManifestFetcher::HttpManifestFetcher(std::shared_ptr<const HttpTransport> transport,
                                         std::chrono::milliseconds timeout)
    : _transport(std::move(transport)), _timeout(timeout) {}

QCoro::Task<std::string> HttpManifestFetcher::fetch(std::string seed) const {
    ApiHttpRequest request;
    request.method = ApiHttpMethod::get;
    request.uri = std::move(seed);
    request.headers = {{"accept", "application/json"}};
    request.timeout = _timeout;
    auto response = co_await _transport->send(std::move(request));
    // Every status other than 200 becomes BootstrapUnavailable, with no cause attached.
    if (response.statusCode != 200) throw BootstrapUnavailable();
    co_return response.bodyText();
}

}  // namespace orvanel
