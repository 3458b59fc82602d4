// An in-memory stand-in for the handful of GDI bitmap calls the picture transfer uses:
// a handle table of 32-bit bitmaps and device contexts, the BITMAP and BITMAPINFO records,
// a count of live objects and, for tests, injected failures. Single-threaded, like the UI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace runtime {

// Handles are 32-bit numbers; 0 is the null handle. Bitmaps and device contexts share one table.
using HGDIOBJ = std::uint32_t;
using HBITMAP = HGDIOBJ;
using HDC = std::uint32_t;

inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr std::uint32_t DIB_RGB_COLORS = 0;
inline constexpr std::uint32_t CBM_INIT = 4;

struct BITMAP {
    std::int32_t bmType;
    std::int32_t bmWidth;
    std::int32_t bmHeight;
    std::int32_t bmWidthBytes;
    std::uint16_t bmPlanes;
    std::uint16_t bmBitsPixel;
    std::uint32_t bmBits; // a 32-bit pointer in the original layout; always 0 here
};
static_assert(sizeof(BITMAP) == 24);

struct BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight; // positive: bottom-up scan lines; negative: top-down
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;

    bool operator==(const RGBQUAD&) const = default;
};
static_assert(sizeof(RGBQUAD) == 4);

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};
static_assert(sizeof(BITMAPINFO) == 1064);

// The calls of the transfer, with the documented semantics it relies on.
int GetObjectA(HGDIOBJ object, int bufferSize, void* buffer);
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, std::uint32_t init, const void* initBits,
                       const BITMAPINFO* info, std::uint32_t usage);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
int GetDIBits(HDC dc, HBITMAP bitmap, std::uint32_t startScan, std::uint32_t scanLines, void* bits, BITMAPINFO* info,
              std::uint32_t usage);
int SetDIBits(HDC dc, HBITMAP bitmap, std::uint32_t startScan, std::uint32_t scanLines, const void* bits,
              const BITMAPINFO* info, std::uint32_t usage);
int DeleteObject(HGDIOBJ object);

// What the forms layer needs beyond those: a memory device context, a 32-bit bitmap of a
// given size filled with one colour, and the bitmap's pixels for painting.
HDC CreateMemoryDC();
int DeleteDC(HDC dc);
HBITMAP CreateBitmap32(std::int32_t width, std::int32_t height, RGBQUAD fill);

// A bitmap's pixels, top row first, width cells a row with no padding. Empty for an unknown handle.
struct BitmapPixels {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::span<RGBQUAD> cells;
};
BitmapPixels PixelsOf(HBITMAP bitmap);

// The bitmap a device context holds now (0 for an unknown context).
HGDIOBJ SelectedObject(HDC dc);

// Live bitmaps plus device contexts, so that a test can prove that nothing leaks.
std::size_t LiveObjectCount();

// Test seam: the next call of `call` fails as the real call would (null handle or 0).
enum class GdiCall { GetObjectA, CreateDIBitmap, SelectObject, GetDIBits, SetDIBits, DeleteObject };
void FailNextCall(GdiCall call);

} // namespace runtime
