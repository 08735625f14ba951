/*
 * Integer arithmetic for the main window's size and position.
 */
#include "host/core/window_placement.h"

#include <algorithm>
#include <cstdint>

namespace orvanel::host {

int MultiplyDivide(int a, int b, int c) {
    if (c == 0) return 0;
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const std::int64_t half = (c < 0 ? -static_cast<std::int64_t>(c) : c) / 2;
    const bool negative = (product < 0) != (c < 0);
    // Rounds the magnitude and then applies the sign: 3 * 1 / 2 gives (3 + 1) / 2 = 2, and -3
    // gives -2.
    const std::int64_t magnitude =
        ((product < 0 ? -product : product) + half) / (c < 0 ? -std::int64_t{c} : c);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

PixelRect ComputePlacement(int dpi, const PixelRect& adjustedFrame, const PixelRect& workArea) {
    // At 144 DPI with a 16 by 39 frame: 1200 + 16 = 1216 and 900 + 39 = 939. In a 2880 by 1560
    // work area that gives x = 832 and y = 621 / 2 = 310.
    const int width = MultiplyDivide(kMainWindowWidth, dpi, 96) + adjustedFrame.width();
    const int height = MultiplyDivide(kMainWindowHeight, dpi, 96) + adjustedFrame.height();
    const int w = std::min(width, workArea.width());
    const int h = std::min(height, workArea.height());
    const int x = workArea.left + (workArea.width() - w) / 2;
    const int y = workArea.top + (workArea.height() - h) / 2;
    return {x, y, x + w, y + h};
}

}  // namespace orvanel::host
