#pragma once

#include <functional>

#include "core/app_core/instant.h"

namespace orvanel {

// The source of "now". Only a few places read it; they take it injected so that tests
// choose the instant.
using Clock = std::function<Instant()>;

Instant systemNow();
Clock systemClock();

}  // namespace orvanel
