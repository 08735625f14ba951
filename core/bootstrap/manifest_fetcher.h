#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>
#include <string>

#include "core/platform_contracts/http_transport.h"

namespace orvanel {

// Fetches the envelope text a seed serves.
class ManifestFetcher {
public:
    virtual ~ManifestFetcher() = default;
    virtual QCoro::Task<std::string> fetch(std::string seed) const = 0;
};

// GETs the seed address itself with "accept: application/json". 200 gives the body as
// strict UTF-8 (a malformed body throws std::invalid_argument, not an AppFailure); any
// other status is BootstrapUnavailable; transport failures pass unchanged.
class HttpManifestFetcher final : public ManifestFetcher {
public:
    explicit HttpManifestFetcher(std::shared_ptr<const HttpTransport> transport,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(3));
    QCoro::Task<std::string> fetch(std::string seed) const override;

private:
    std::shared_ptr<const HttpTransport> _transport;
    std::chrono::milliseconds _timeout;
};

}  // namespace orvanel
