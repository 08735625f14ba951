#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/platform_contracts/http_transport.h"

namespace orvanel {

class CurlEventDriver;

// The HTTPS client of the application, on libcurl driven by the Qt event loop. Each request
// gets a client of its own (no connection, cookie, cache or credential survives it) and is
// sent exactly once: no retry, no redirect, no proxy, HTTP/1.1 only. One deadline covers
// connecting, the headers and the whole body. Certificates and host names are always
// verified.
class IoHttpTransport final : public HttpTransport {
public:
    // The body after content decompression, checked while it arrives.
    static constexpr std::size_t maxResponseBytes = 2'097'152;
    // The whole header block of the answer, status line included.
    static constexpr std::size_t maxHeaderBytes = 65'536;

    IoHttpTransport() = default;

#ifdef ORVANEL_TEST_TRUST
    // Test and demo builds only: also trust these certificate authorities (PEM text, one or
    // more certificates), on top of the system's. Throws std::invalid_argument when the
    // text holds no certificate. The product build has no way to add an authority.
    explicit IoHttpTransport(const std::string& extraAuthoritiesPem);
#endif

    QCoro::Task<ApiHttpResponse> send(ApiHttpRequest request) const override;

private:
    // Empty: the system's authorities alone.
    std::string _extraAuthoritiesPem;
    // Made by the first request, on the thread whose event loop runs them all.
    mutable std::shared_ptr<CurlEventDriver> _driver;
};

}  // namespace orvanel
