// Layout units of the forms layer: designed places and sizes in twips, converted to Qt
// device-independent pixels at a fixed 15 twips per pixel, so the layout is the same on every screen.
#pragma once

#include <QRect>
#include <QSize>

#include <cstdint>

namespace runtime::forms {

// A control's outer edge: its top-left corner, measured from the client area's top-left
// corner, and its size, all in twips.
struct TwipRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

struct TwipSize {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

struct Screen {
    // Per device-independent pixel: Qt itself scales those for high-DPI screens, so the
    // layout keeps the proportions it was designed with at 96 dots per inch.
    static constexpr float TwipsPerPixelX() { return 15.0f; }
    static constexpr float TwipsPerPixelY() { return 15.0f; }
};

// To the nearest whole pixel; designed values are multiples of 15 and convert exactly.
int TwipsToPixelsX(std::int32_t twips);
int TwipsToPixelsY(std::int32_t twips);
QRect TwipsToPixels(TwipRect place);
QSize TwipsToPixels(TwipSize size);

float PixelsToTwipsX(int pixels);
float PixelsToTwipsY(int pixels);

} // namespace runtime::forms
