// One 32-bit device-independent pixel: blue, green, red and a fourth byte that no blend rule touches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace pixels {

struct PixelQuad {
    std::uint8_t Blue;
    std::uint8_t Green;
    std::uint8_t Red;
    std::uint8_t Reserved;

    bool operator==(const PixelQuad&) const = default;
};

// A whole picture moves between grids and bitmaps as one block copy, so the
// cell must be exactly the four bytes of a 32-bit BI_RGB pixel.
static_assert(sizeof(PixelQuad) == 4);
static_assert(std::is_standard_layout_v<PixelQuad>);
static_assert(std::is_trivially_copyable_v<PixelQuad>);
static_assert(offsetof(PixelQuad, Blue) == 0);
static_assert(offsetof(PixelQuad, Green) == 1);
static_assert(offsetof(PixelQuad, Red) == 2);
static_assert(offsetof(PixelQuad, Reserved) == 3);

} // namespace pixels
