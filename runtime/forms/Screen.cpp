// Twip and pixel conversions of the forms layer.
#include "runtime/forms/Screen.h"

#include <cmath>

namespace runtime::forms {

namespace {

// Rounds to the nearest pixel, halves away from zero: 22 twips at 15 per pixel is 1.47, giving 1
// pixel; 23 twips is 1.53, giving 2.
int ToWholePixels(std::int32_t twips, float twipsPerPixel)
{
    return static_cast<int>(std::lround(static_cast<double>(twips) / static_cast<double>(twipsPerPixel)));
}

} // namespace

int TwipsToPixelsX(std::int32_t twips)
{
    return ToWholePixels(twips, Screen::TwipsPerPixelX());
}

int TwipsToPixelsY(std::int32_t twips)
{
    return ToWholePixels(twips, Screen::TwipsPerPixelY());
}

// Width and height are rounded by themselves, not taken from the rounded right and bottom edges.
QRect TwipsToPixels(TwipRect place)
{
    return {TwipsToPixelsX(place.Left), TwipsToPixelsY(place.Top), TwipsToPixelsX(place.Width),
            TwipsToPixelsY(place.Height)};
}

QSize TwipsToPixels(TwipSize size)
{
    return {TwipsToPixelsX(size.Width), TwipsToPixelsY(size.Height)};
}

float PixelsToTwipsX(int pixels)
{
    // Not rounded: 4 pixels give exactly 60 twips.
    return static_cast<float>(pixels) * Screen::TwipsPerPixelX();
}

float PixelsToTwipsY(int pixels)
{
    return static_cast<float>(pixels) * Screen::TwipsPerPixelY();
}

} // namespace runtime::forms
