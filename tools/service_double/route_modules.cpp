#include "tools/service_double/route_modules.h"

namespace orvanel::service_double {
namespace {

// Built on first use: modules register themselves during static initialisation, in no
// particular order relative to this file.
std::vector<std::pair<std::string, RouteModule>>& registry() {
    static std::vector<std::pair<std::string, RouteModule>> modules;
    return modules;
}

}  // namespace

bool registerRouteModule(std::string name, RouteModule module) {
    registry().emplace_back(std::move(name), std::move(module));
    return true;
}

const std::vector<std::pair<std::string, RouteModule>>& routeModules() {
    return registry();
}

}  // namespace orvanel::service_double
