// What the PNG decoders share: the kind of PNG they take, their chunk rules, and the undoing of
// row filters with the spreading of rows into cells.
#pragma once

#include "pixels/PixelQuad.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pictures {

struct PngLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t channels = 0; // 3 for RGB, 4 for RGBA, 1 for an index into the palette
    bool palette = false;
    std::size_t indexBits = 8; // of a palette's index: 1, 2, 4 or 8

    // The bytes of a row, without its filter type.
    std::size_t RowBytes() const { return palette ? (std::size_t{width} * indexBits + 7) / 8 : width * channels; }
};

// From an IHDR chunk's data: 8 bits a channel, colour type 2 (RGB) or 6 (RGBA), or colour type 3
// (an index of 1, 2, 4 or 8 bits into a palette, which pictures of few colours often are);
// deflate, the standard filters, no interlacing; nothing for anything else, which Qt's reader
// decodes.
std::optional<PngLayout> ReadCommonPngLayout(std::span<const std::uint8_t> data);

// Whether a chunk of this type makes the picture one Qt's reader must decode: a transparent colour
// key (tRNS) gives RGB pictures alpha, and Qt's reader keeps a colour profile (iCCP).
bool ChunkNeedsQt(const std::uint8_t* type);

// Undoes the filter of one row in place; `previous` is the row above, already unfiltered, or
// zeros for the first row. False for an unknown filter type.
bool UnfilterPngRow(std::uint8_t type, std::uint8_t* row, const std::uint8_t* previous, std::size_t bytes,
                    std::size_t step);

// `width` pixels of red, green, blue (and alpha with 4 channels) into cells; opaque without alpha.
void PngRowToCells(const std::uint8_t* row, std::size_t width, std::size_t channels, pixels::PixelQuad* cells);

inline void RgbRowToCells(const std::uint8_t* row, std::size_t width, pixels::PixelQuad* cells)
{
    PngRowToCells(row, width, 3, cells);
}

} // namespace pictures
