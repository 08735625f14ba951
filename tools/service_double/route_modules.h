#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/service_double/double_state.h"
#include "tools/service_double/route_table.h"

namespace orvanel::service_double {

// A group of routes that installs itself into the double's route table at start. Each
// group lives in a source file of this folder named "*_routes.cpp" (the build picks them
// up) and registers itself once, at static initialisation:
//
//   namespace {
//   void install(RouteTable& routes, DoubleState& state) { routes.add("GET", "/x", …); }
//   [[maybe_unused]] const bool registered = registerRouteModule("example", &install);
//   }
//
// Handlers may keep a reference to the state: it outlives them. Their settings come from
// the configuration member of the module's name (DoubleState::moduleSettings), read at
// request time, so that a "configure" command changes them while the double runs.
using RouteModule = std::function<void(RouteTable&, DoubleState&)>;

bool registerRouteModule(std::string name, RouteModule module);

// In registration order.
const std::vector<std::pair<std::string, RouteModule>>& routeModules();

}  // namespace orvanel::service_double
