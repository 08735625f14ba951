/*
 * Supplies the production clocks: wall-clock now, truncated to microseconds, and a steady clock
 * for intervals.
 */
#include "core/app_core/async/clock.h"

namespace orvanel {

Instant systemNow() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

Clock systemClock() {
    return &systemNow;
}

MonotonicClock steadyClock() {
    return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace orvanel
