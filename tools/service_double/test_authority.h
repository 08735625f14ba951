#pragma once

#include <string>

namespace orvanel::service_double {

// A key and its certificate, both PEM.
struct IssuedCertificate {
    std::string certificatePem;
    std::string privateKeyPem;
};

// A certificate authority made at run time and one server certificate it signed for
// 127.0.0.1 and localhost. Nothing of it outlives the double's run.
struct TestAuthority {
    IssuedCertificate authority;
    IssuedCertificate server;
};

// Throws std::runtime_error when OpenSSL fails.
TestAuthority makeTestAuthority(const std::string& authorityName);

}  // namespace orvanel::service_double
