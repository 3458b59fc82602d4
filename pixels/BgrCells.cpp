// Three-byte pixels to four-byte cells and back: Highway's interleaved loads and stores take a
// whole vector of pixels apart into blue, green and red and put them together the other way;
// the pixels after the last whole vector, and processors with no vector instruction set, take
// the scalar loop.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "pixels/BgrCells.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep; re-includes this file per instruction set

#include <hwy/highway.h>

#include "pixels/BgrCells.h"

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace pixels {
namespace HWY_NAMESPACE {
namespace {

// Three bytes a pixel, blue first as bitmaps keep them or red first as PNG and PPM do, into
// opaque cells.
template <bool BlueFirst>
HWY_INLINE void ThreeToCellsScalar(const std::uint8_t* source, std::size_t count, PixelQuad* cells)
{
    for (std::size_t i = 0; i < count; ++i, source += 3) {
        cells[i] = BlueFirst ? PixelQuad{source[0], source[1], source[2], 0xFF}
                             : PixelQuad{source[2], source[1], source[0], 0xFF};
    }
}

HWY_INLINE void RgbaToCellsScalar(const std::uint8_t* rgba, std::size_t count, PixelQuad* cells)
{
    for (std::size_t i = 0; i < count; ++i, rgba += 4)
        cells[i] = PixelQuad{rgba[2], rgba[1], rgba[0], rgba[3]};
}

HWY_INLINE void CellsToBgrScalar(const PixelQuad* cells, std::size_t count, std::uint8_t* bgr)
{
    for (std::size_t i = 0; i < count; ++i, bgr += 3) {
        bgr[0] = cells[i].Blue;
        bgr[1] = cells[i].Green;
        bgr[2] = cells[i].Red;
    }
}

} // namespace

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128

// One-lane and emulated vectors are no faster than the plain loop.
void BgrToCellsSpans(const std::uint8_t* bgr, std::size_t count, PixelQuad* cells)
{
    ThreeToCellsScalar<true>(bgr, count, cells);
}

void CellsToBgrSpans(const PixelQuad* cells, std::size_t count, std::uint8_t* bgr)
{
    CellsToBgrScalar(cells, count, bgr);
}

void RgbToCellsSpans(const std::uint8_t* rgb, std::size_t count, PixelQuad* cells)
{
    ThreeToCellsScalar<false>(rgb, count, cells);
}

void RgbaToCellsSpans(const std::uint8_t* rgba, std::size_t count, PixelQuad* cells)
{
    RgbaToCellsScalar(rgba, count, cells);
}

#else

namespace hn = hwy::HWY_NAMESPACE;

template <bool BlueFirst>
void ThreeToCells(const std::uint8_t* source, std::size_t count, PixelQuad* cells)
{
    const hn::ScalableTag<std::uint8_t> bytes;
    const std::size_t lanes = hn::Lanes(bytes);
    const auto reserved = hn::Set(bytes, std::uint8_t{0xFF});
    auto* out = reinterpret_cast<std::uint8_t*>(cells);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        hn::Vec<decltype(bytes)> first, green, last;
        hn::LoadInterleaved3(bytes, source + 3 * i, first, green, last);
        if constexpr (BlueFirst)
            hn::StoreInterleaved4(first, green, last, reserved, bytes, out + 4 * i);
        else
            hn::StoreInterleaved4(last, green, first, reserved, bytes, out + 4 * i);
    }
    ThreeToCellsScalar<BlueFirst>(source + 3 * i, count - i, cells + i);
}

void BgrToCellsSpans(const std::uint8_t* bgr, std::size_t count, PixelQuad* cells)
{
    ThreeToCells<true>(bgr, count, cells);
}

void CellsToBgrSpans(const PixelQuad* cells, std::size_t count, std::uint8_t* bgr)
{
    const hn::ScalableTag<std::uint8_t> bytes;
    const std::size_t lanes = hn::Lanes(bytes);
    const auto* in = reinterpret_cast<const std::uint8_t*>(cells);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        hn::Vec<decltype(bytes)> blue, green, red, reserved;
        hn::LoadInterleaved4(bytes, in + 4 * i, blue, green, red, reserved);
        hn::StoreInterleaved3(blue, green, red, bytes, bgr + 3 * i);
    }
    CellsToBgrScalar(cells + i, count - i, bgr + 3 * i);
}

void RgbToCellsSpans(const std::uint8_t* rgb, std::size_t count, PixelQuad* cells)
{
    ThreeToCells<false>(rgb, count, cells);
}

void RgbaToCellsSpans(const std::uint8_t* rgba, std::size_t count, PixelQuad* cells)
{
    const hn::ScalableTag<std::uint8_t> bytes;
    const std::size_t lanes = hn::Lanes(bytes);
    auto* out = reinterpret_cast<std::uint8_t*>(cells);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        hn::Vec<decltype(bytes)> red, green, blue, alpha;
        hn::LoadInterleaved4(bytes, rgba + 4 * i, red, green, blue, alpha);
        hn::StoreInterleaved4(blue, green, red, alpha, bytes, out + 4 * i);
    }
    RgbaToCellsScalar(rgba + 4 * i, count - i, cells + i);
}

#endif // HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128

} // namespace HWY_NAMESPACE
} // namespace pixels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pixels {

HWY_EXPORT(BgrToCellsSpans);
HWY_EXPORT(CellsToBgrSpans);
HWY_EXPORT(RgbToCellsSpans);
HWY_EXPORT(RgbaToCellsSpans);

void BgrToCells(const std::uint8_t* bgr, std::size_t count, PixelQuad* cells)
{
    HWY_DYNAMIC_DISPATCH(BgrToCellsSpans)(bgr, count, cells);
}

void CellsToBgr(const PixelQuad* cells, std::size_t count, std::uint8_t* bgr)
{
    HWY_DYNAMIC_DISPATCH(CellsToBgrSpans)(cells, count, bgr);
}

void RgbToCells(const std::uint8_t* rgb, std::size_t count, PixelQuad* cells)
{
    HWY_DYNAMIC_DISPATCH(RgbToCellsSpans)(rgb, count, cells);
}

void RgbaToCells(const std::uint8_t* rgba, std::size_t count, PixelQuad* cells)
{
    HWY_DYNAMIC_DISPATCH(RgbaToCellsSpans)(rgba, count, cells);
}

} // namespace pixels
#endif // HWY_ONCE
