#pragma once

#include <QString>
#include <memory>
#include <utility>
#include <vector>

#include "core/bootstrap/signing/envelope_signer.h"
#include "tools/service_double/harness/service_double_process.h"

namespace orvanel::testing {

// The service double as a demo or test build of the client meets it: a manifest signed with a
// key made for this run, and a reachable connectivity-check address.
class DemoService {
public:
    DemoService();

    const ServiceDoubleProcess& serviceDouble() const { return *_double; }
    // The variables that point a demo or test build at this double, by name and value.
    std::vector<std::pair<QString, QString>> environment() const;

private:
    ManifestSigningKey _key;
    std::unique_ptr<ServiceDoubleProcess> _double;
};

}  // namespace orvanel::testing
