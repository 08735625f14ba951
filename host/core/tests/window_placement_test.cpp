#include "host/core/window_placement.h"

#include <gtest/gtest.h>

namespace orvanel::host {
namespace {

TEST(WindowPlacementTest, ScalesFramesAndCentresInTheWorkArea) {
    const PixelRect noFrame{};
    const PixelRect frame{-8, -31, 8, 8};
    struct Case {
        int dpi;
        PixelRect frame;
        PixelRect workArea;
        PixelRect expected;
    };
    const Case cases[] = {
        {96, noFrame, {0, 0, 1920, 1040}, {560, 220, 1360, 820}},
        {144, noFrame, {0, 0, 2880, 1560}, {840, 330, 2040, 1230}},
        // The frame is added around the scaled client area.
        {144, frame, {0, 0, 2880, 1560}, {832, 310, 2048, 1249}},
        // A work area that does not start at the origin (a taskbar on the left, a second
        // monitor); an odd remainder is truncated.
        {96, noFrame, {1921, 40, 3842, 1080}, {2481, 260, 3281, 860}},
        // Smaller than the window: shrunk to the work area, at its top-left corner.
        {144, frame, {100, 50, 1124, 818}, {100, 50, 1124, 818}},
        {96, noFrame, {0, 0, 640, 1000}, {0, 200, 640, 800}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(ComputePlacement(c.dpi, c.frame, c.workArea), c.expected);
    }
}

TEST(WindowPlacementTest, MultiplyDivideRoundsHalvesAwayFromZero) {
    EXPECT_EQ(MultiplyDivide(800, 120, 96), 1000);
    EXPECT_EQ(MultiplyDivide(3, 1, 2), 2);
    EXPECT_EQ(MultiplyDivide(-3, 1, 2), -2);
    EXPECT_EQ(MultiplyDivide(5, 1, 3), 2);
    EXPECT_EQ(MultiplyDivide(7, 1, 0), 0);
}

}  // namespace
}  // namespace orvanel::host
