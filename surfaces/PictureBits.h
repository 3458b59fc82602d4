// Moves the pixels of a picture surface's persistent bitmap into a pixel grid and back,
// through the bitmap layer's device-independent calls, leaving the surface's device context
// holding its persistent bitmap and no bitmap-layer object behind.
#pragma once

#include "pixels/PixelGrid.h"
#include "runtime/PictureSurface.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace surfaces {

struct PictureSize {
    std::int32_t Width;
    std::int32_t Height;

    bool operator==(const PictureSize&) const = default;
};

// The size of the surface's persistent bitmap as the bitmap layer describes it, or nullopt
// when the layer cannot describe it. Both transfers size their copy from this one question.
std::optional<PictureSize> PersistentBitmapSize(runtime::PictureSurface& surface);

// Copies the surface's pixels, bottom scan line first, into the grid's cells from (0, 0) on.
// A failed read leaves the grid as it was; the surface is neither changed nor repainted.
void ReadPictureBits(runtime::PictureSurface& surface, pixels::PixelGrid& grid);

// Copies the grid's cells from (0, 0) on into the surface's persistent bitmap, bottom scan
// line first, then repaints the surface, also when the copy failed.
void WritePictureBits(runtime::PictureSurface& surface, const pixels::PixelGrid& grid);

// The cells a transfer moves for a bitmap of width x height: w x h when both are positive and
// the w x h x 4 bytes fit a 32-bit image size, otherwise 0 (a failed or odd size query).
// No more than the grid holds is ever moved: a larger bitmap fills the whole grid on a read,
// and on a write the bitmap's cells past the grid's become 0.
std::size_t PictureCellCount(std::int32_t width, std::int32_t height);

} // namespace surfaces
