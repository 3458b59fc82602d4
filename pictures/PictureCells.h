// A whole picture's pixels as one run of cells: QImage::Format_RGB32 and Format_ARGB32 keep
// blue, green, red and alpha in memory in a cell's order, and a picture the readers make has
// no padding between its rows.
#pragma once

#include "pixels/PixelQuad.h"

#include <QImage>

#include <bit>
#include <cstddef>
#include <span>

namespace pictures {

static_assert(std::endian::native == std::endian::little,
              "Format_RGB32 is a cell's layout on little-endian machines only");

inline std::span<pixels::PixelQuad> Cells(QImage& picture)
{
    return {reinterpret_cast<pixels::PixelQuad*>(picture.bits()),
            static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height())};
}

inline std::span<const pixels::PixelQuad> Cells(const QImage& picture)
{
    return {reinterpret_cast<const pixels::PixelQuad*>(picture.constBits()),
            static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height())};
}

} // namespace pictures
