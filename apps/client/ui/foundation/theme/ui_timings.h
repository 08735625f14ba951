#pragma once

#include <chrono>

namespace orvanel {

// Every duration of the screens that is not an animation (those go through Motion).
struct UiTimings {
    // How long a notice stays on screen.
    std::chrono::milliseconds snackBar{4'000};
};

}  // namespace orvanel
