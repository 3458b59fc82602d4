// A picture in memory: (MaxX+1) x (MaxY+1) PixelQuad cells in one zero-filled block
// starting on a 64-byte boundary, with no padding, x varying fastest, in the scan-line order of a bottom-up 32-bit
// bitmap (row 0 is the bottom scan line). Cell access is unchecked in release builds.
#pragma once

#include "pixels/PixelQuad.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace pixels {

class PixelGrid {
public:
    // A grid of (maxX+1) x (maxY+1) zeroed cells. An extent below zero in either
    // direction gives an empty grid; nullopt means the memory could not be had.
    [[nodiscard]] static std::optional<PixelGrid> Allocate(std::int32_t maxX, std::int32_t maxY);

    std::int32_t MaxX() const { return m_maxX; }
    std::int32_t MaxY() const { return m_maxY; }
    std::size_t CellCount() const { return m_width * m_height; }

    PixelQuad& Cell(std::int32_t x, std::int32_t y) { return m_cells.get()[CellIndex(x, y)]; }
    const PixelQuad& Cell(std::int32_t x, std::int32_t y) const { return m_cells.get()[CellIndex(x, y)]; }

    std::span<PixelQuad> Cells() { return {m_cells.get(), CellCount()}; }
    std::span<const PixelQuad> Cells() const { return {m_cells.get(), CellCount()}; }
    std::span<std::byte> Bytes() { return std::as_writable_bytes(Cells()); }
    std::span<const std::byte> Bytes() const { return std::as_bytes(Cells()); }

private:
    // Large blocks are mapped from the system and given back with their mapped length;
    // smaller ones come from the heap and have no mapped length.
    struct FreeBlock {
        std::size_t mappedBytes; // 0 for a heap block
        void operator()(PixelQuad* cells) const;
    };

    PixelGrid(std::unique_ptr<PixelQuad[], FreeBlock> cells, std::int32_t maxX, std::int32_t maxY, std::size_t width,
              std::size_t height);

    std::size_t CellIndex(std::int32_t x, std::int32_t y) const
    {
        assert(x >= 0 && static_cast<std::size_t>(x) < m_width);
        assert(y >= 0 && static_cast<std::size_t>(y) < m_height);
        return static_cast<std::size_t>(y) * m_width + static_cast<std::size_t>(x);
    }

    std::unique_ptr<PixelQuad[], FreeBlock> m_cells;
    std::int32_t m_maxX = -1;
    std::int32_t m_maxY = -1;
    std::size_t m_width = 0;
    std::size_t m_height = 0;
};

} // namespace pixels
