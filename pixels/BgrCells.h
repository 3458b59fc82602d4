// Rows of 24-bit pixels (blue, green, red: three bytes a pixel, as 24-bit bitmaps store them)
// to and from rows of cells, and rows of red, green, blue (and alpha) to cells, with vector paths
// chosen at run time like the blend operators'.
// Pure byte moves: the results are exactly the scalar loops', whatever the instruction set.
#pragma once

#include "pixels/PixelQuad.h"

#include <cstddef>
#include <cstdint>

namespace pixels {

// Spreads `count` pixels of `bgr` (3 * count bytes) into `cells`, with 0xFF in every Reserved
// byte, as an opaque picture has it. The two ranges must not overlap.
void BgrToCells(const std::uint8_t* bgr, std::size_t count, PixelQuad* cells);

// Spreads `count` pixels of red, green, blue (3 * count bytes, as PNG and PPM store them) into
// `cells`, opaque. The two ranges must not overlap.
void RgbToCells(const std::uint8_t* rgb, std::size_t count, PixelQuad* cells);

// Spreads `count` pixels of red, green, blue, alpha (4 * count bytes) into `cells`. The two
// ranges must not overlap.
void RgbaToCells(const std::uint8_t* rgba, std::size_t count, PixelQuad* cells);

// Packs `count` cells into `bgr` (3 * count bytes), leaving the Reserved bytes behind. The two
// ranges must not overlap.
void CellsToBgr(const PixelQuad* cells, std::size_t count, std::uint8_t* bgr);

} // namespace pixels
