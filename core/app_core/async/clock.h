#pragma once

#include <chrono>
#include <functional>

#include "core/app_core/instant.h"

namespace orvanel {

// The source of "now". Only a few places read it; they take it injected so that tests
// choose the instant.
using Clock = std::function<Instant()>;

Instant systemNow();
Clock systemClock();

// A clock that only moves forward, for stopwatches and throttles: the wall clock jumps when
// the machine wakes or the user sets it.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

MonotonicClock steadyClock();

}  // namespace orvanel
