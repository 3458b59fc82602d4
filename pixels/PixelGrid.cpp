// Allocation and release of the one zero-filled block behind a PixelGrid.
#include "pixels/PixelGrid.h"

#include <cstddef>
#include <limits>
#include <utility>

namespace pixels {

namespace {

// A negative last index means no columns (or rows) at all.
std::size_t ExtentFromLastIndex(std::int32_t lastIndex)
{
    return lastIndex < 0 ? 0 : static_cast<std::size_t>(lastIndex) + 1;
}

} // namespace

std::optional<PixelGrid> PixelGrid::Allocate(std::int32_t maxX, std::int32_t maxY)
{
    const std::size_t width = ExtentFromLastIndex(maxX);
    const std::size_t height = ExtentFromLastIndex(maxY);
    if (width == 0 || height == 0) {
        return PixelGrid(nullptr, maxX, maxY, width, height);
    }

    // Spans and pointer differences over the block must stay within ptrdiff_t, so a larger
    // block is refused before calloc is asked; this also keeps the byte count from overflowing.
    constexpr auto largestBlock = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
    if (width > largestBlock / sizeof(PixelQuad) / height) {
        return std::nullopt;
    }

    auto* cells = static_cast<PixelQuad*>(std::calloc(width * height, sizeof(PixelQuad)));
    if (cells == nullptr) {
        return std::nullopt;
    }
    return PixelGrid(std::unique_ptr<PixelQuad[], FreeBlock>(cells), maxX, maxY, width, height);
}

PixelGrid::PixelGrid(std::unique_ptr<PixelQuad[], FreeBlock> cells, std::int32_t maxX, std::int32_t maxY,
                     std::size_t width, std::size_t height)
    : m_cells(std::move(cells))
    , m_maxX(maxX)
    , m_maxY(maxY)
    , m_width(width)
    , m_height(height)
{
}

void PixelGrid::Release()
{
    m_cells.reset();
    m_maxX = -1;
    m_maxY = -1;
    m_width = 0;
    m_height = 0;
}

} // namespace pixels
