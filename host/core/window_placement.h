#pragma once

namespace orvanel::host {

// Edges in pixels: right and bottom are exclusive.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The main window's client area in logical units (96 DPI).
inline constexpr int kMainWindowWidth = 800;
inline constexpr int kMainWindowHeight = 600;

// a * b / c rounded to the nearest integer, halves away from zero, as the Windows
// multiply-divide does; 0 for c == 0.
int MultiplyDivide(int a, int b, int c);

// Where the main window goes: a client area of 800 by 600 logical units at `dpi`, grown by
// `adjustedFrame` (what the system adds around a client rectangle for the window's style,
// as an adjustment of the empty rectangle: left and top not above 0, right and bottom not
// below 0), shrunk to the work area where it does not fit, and centred in the work area.
PixelRect ComputePlacement(int dpi, const PixelRect& adjustedFrame, const PixelRect& workArea);

}  // namespace orvanel::host
