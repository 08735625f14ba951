#pragma once

#include <QList>
#include <QSslCertificate>
#include <cstddef>
#include <string>

#include "core/platform_contracts/http_transport.h"

namespace orvanel {

// The HTTPS client of the application, on Qt Network. Each request gets a manager of its
// own (no connection, cookie, cache or credential survives it), follows no redirect, uses
// no proxy, and runs under one deadline that covers connecting, the headers and the whole
// body. Certificates are always verified.
class IoHttpTransport final : public HttpTransport {
public:
    static constexpr std::size_t maxResponseBytes = 2'097'152;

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
    QList<QSslCertificate> _authorities;
};

}  // namespace orvanel
