// The two transfers share everything but the middle: describe the persistent bitmap, take it
// out of the device context behind a placeholder of its size (bitmaps selected into a context
// cannot be read or written), copy, put it back and delete the placeholder.
#include "surfaces/PictureBits.h"

#include "runtime/Gdi.h"
#include "runtime/Kernel.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace surfaces {
namespace {

// The bitmap's cells and the grid's move as one block, so they must be the same four bytes
// in the same order.
static_assert(sizeof(pixels::PixelQuad) == sizeof(runtime::RGBQUAD));
static_assert(offsetof(pixels::PixelQuad, Blue) == offsetof(runtime::RGBQUAD, rgbBlue));
static_assert(offsetof(pixels::PixelQuad, Green) == offsetof(runtime::RGBQUAD, rgbGreen));
static_assert(offsetof(pixels::PixelQuad, Red) == offsetof(runtime::RGBQUAD, rgbRed));
static_assert(offsetof(pixels::PixelQuad, Reserved) == offsetof(runtime::RGBQUAD, rgbReserved));

using runtime::BITMAP;
using runtime::BITMAPINFO;
using runtime::HBITMAP;
using runtime::HDC;
using runtime::HGDIOBJ;

constexpr std::size_t CellBytes = 4;

// The persistent bitmap's description and the call's staging buffer.
struct TransferRecords {
    BITMAPINFO info{}; // cleared to zero before any field is set
    std::uint32_t scanLines = 0;
    std::size_t cellCount = 0;
    // w x h cells of the image and one more, so that cell 0 is a real address even for an
    // empty picture; nothing reads or writes the last cell.
    std::vector<std::uint32_t> stage;
};

TransferRecords DescribePersistentBitmap(runtime::PictureSurface& surface)
{
    // A failed query describes a bitmap of width and height 0: nothing will move.
    const PictureSize size = PersistentBitmapSize(surface).value_or(PictureSize{0, 0});

    TransferRecords records;
    records.cellCount = PictureCellCount(size.Width, size.Height);
    // An unusable size asks for no scan lines, so no call can write past the one-cell stage.
    records.scanLines = records.cellCount == 0 ? 0 : static_cast<std::uint32_t>(size.Height);

    runtime::BITMAPINFOHEADER& header = records.info.bmiHeader;
    header.biSize = sizeof(runtime::BITMAPINFOHEADER);
    header.biWidth = size.Width;
    header.biHeight = size.Height; // positive: bottom-up, scan line 0 is the picture's bottom row
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = runtime::BI_RGB;
    header.biSizeImage = static_cast<std::uint32_t>(records.cellCount * CellBytes);

    // Made before anything is selected, so that a failed allocation leaves the context as it was.
    records.stage.assign(records.cellCount + 1, 0);
    return records;
}

// Cells moved between stage and grid: never past the end of either.
std::size_t MovedBytes(const TransferRecords& records, const pixels::PixelGrid& grid)
{
    return std::min(records.cellCount, grid.CellCount()) * CellBytes;
}

// Runs `transferBits(dc, persistent bitmap)` while a placeholder of the same size stands in the
// surface's device context. The context is asked for anew before every call that takes it.
template <typename TransferBits>
void WithPersistentBitmapOut(runtime::PictureSurface& surface, TransferRecords& records, TransferBits transferBits)
{
    // Without CBM_INIT the initial bits are ignored, but the argument still points at a zero.
    const std::uint32_t zero = 0;
    const HBITMAP placeholder = runtime::CreateDIBitmap(surface.hDC(), &records.info.bmiHeader, 0, &zero, &records.info,
                                                        runtime::DIB_RGB_COLORS);
    const HGDIOBJ persistent = runtime::SelectObject(surface.hDC(), placeholder);
    transferBits(surface.hDC(), persistent);
    runtime::DeleteObject(runtime::SelectObject(surface.hDC(), persistent));
    if (persistent == 0 && placeholder != 0) {
        // The placeholder was made but never went in, so the second selection could not hand
        // it back; deleting it here keeps the call from leaving an object behind.
        runtime::DeleteObject(placeholder);
    }
}

} // namespace

std::optional<PictureSize> PersistentBitmapSize(runtime::PictureSurface& surface)
{
    BITMAP bitmap{};
    if (runtime::GetObjectA(surface.ImageHandle(), static_cast<int>(sizeof bitmap), &bitmap) == 0) {
        return std::nullopt;
    }
    return PictureSize{bitmap.bmWidth, bitmap.bmHeight};
}

std::size_t PictureCellCount(std::int32_t width, std::int32_t height)
{
    if (width <= 0 || height <= 0) {
        return 0;
    }
    // Both factors are below 2^31, so neither product can overflow 64 bits.
    const std::uint64_t cells = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (cells * CellBytes > std::numeric_limits<std::uint32_t>::max()) {
        return 0;
    }
    return static_cast<std::size_t>(cells);
}

void ReadPictureBits(runtime::PictureSurface& surface, pixels::PixelGrid& grid)
{
    TransferRecords records = DescribePersistentBitmap(surface);
    WithPersistentBitmapOut(surface, records, [&](HDC dc, HBITMAP persistent) {
        if (runtime::GetDIBits(dc, persistent, 0, records.scanLines, records.stage.data(), &records.info,
                               runtime::DIB_RGB_COLORS) != 0) {
            runtime::RtlMoveMemory(grid.Bytes().data(), records.stage.data(), MovedBytes(records, grid));
        }
    });
}

void WritePictureBits(runtime::PictureSurface& surface, const pixels::PixelGrid& grid)
{
    TransferRecords records = DescribePersistentBitmap(surface);
    runtime::RtlMoveMemory(records.stage.data(), grid.Bytes().data(), MovedBytes(records, grid));
    // A failed write is not reported: the bitmap keeps its pixels and is repainted all the same.
    WithPersistentBitmapOut(surface, records, [&](HDC dc, HBITMAP persistent) {
        runtime::SetDIBits(dc, persistent, 0, records.scanLines, records.stage.data(), &records.info,
                           runtime::DIB_RGB_COLORS);
    });
    surface.Refresh();
}

} // namespace surfaces
