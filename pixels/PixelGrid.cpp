// Allocation of the one zero-filled block behind a PixelGrid.
#include "pixels/PixelGrid.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace pixels {

namespace {

// A block starts on a cache line, so a 64-byte vector of cells never straddles two lines.
constexpr std::size_t BlockAlignment = 64;

// From this size on, a block is mapped on its own and advised for transparent huge pages:
// one TLB entry then covers 2 MiB instead of 4 KiB of a picture walked end to end.
constexpr std::size_t HugePageBytes = std::size_t{2} << 20;

// AddressSanitizer watches heap blocks only, so its build keeps large grids on the heap too,
// where an overrun past a picture's last cell is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MapLargeBlocks = false;
#elif defined(__has_feature)
constexpr bool MapLargeBlocks = !__has_feature(address_sanitizer);
#else
constexpr bool MapLargeBlocks = true;
#endif

std::size_t RoundUp(std::size_t bytes, std::size_t multiple)
{
    return (bytes + multiple - 1) / multiple * multiple;
}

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
    // block is refused before memory is asked for; this also keeps the byte count, and its
    // rounding up to whole huge pages, from overflowing.
    constexpr auto largestBlock = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
    if (width > largestBlock / sizeof(PixelQuad) / height) {
        return std::nullopt;
    }
    const std::size_t bytes = width * height * sizeof(PixelQuad);

    if (MapLargeBlocks && bytes >= HugePageBytes) {
        // Anonymous pages come zeroed, so the block is not written before its first use. The
        // advice is taken before that first touch, when the kernel can still hand out huge pages;
        // it is only advice, and the block serves as well without it. A length of whole huge
        // pages also lets current kernels place the mapping on a huge-page boundary.
        const std::size_t mappedBytes = RoundUp(bytes, HugePageBytes);
        void* block = mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            return std::nullopt;
        }
        madvise(block, mappedBytes, MADV_HUGEPAGE);
        return PixelGrid(std::unique_ptr<PixelQuad[], FreeBlock>(static_cast<PixelQuad*>(block), {mappedBytes}), maxX,
                         maxY, width, height);
    }

    // aligned_alloc takes whole multiples of the alignment only.
    void* block = std::aligned_alloc(BlockAlignment, RoundUp(bytes, BlockAlignment));
    if (block == nullptr) {
        return std::nullopt;
    }
    std::memset(block, 0, bytes);
    return PixelGrid(std::unique_ptr<PixelQuad[], FreeBlock>(static_cast<PixelQuad*>(block)), maxX, maxY, width,
                     height);
}

void PixelGrid::FreeBlock::operator()(PixelQuad* cells) const
{
    if (mappedBytes != 0) {
        munmap(cells, mappedBytes);
    } else {
        std::free(cells);
    }
}

PixelGrid::PixelGrid(std::unique_ptr<PixelQuad[], FreeBlock> cells, std::int32_t maxX, std::int32_t maxY,
                     std::size_t width, std::size_t height)
    : m_cells(std::move(cells)), m_maxX(maxX), m_maxY(maxY), m_width(width), m_height(height)
{
}

} // namespace pixels
