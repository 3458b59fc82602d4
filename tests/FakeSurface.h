// A picture surface for tests: a memory device context of the bitmap layer holding a persistent
// bitmap, which records what the context held each time it was asked for and counts repaints.
#pragma once

#include "runtime/Gdi.h"
#include "runtime/PictureSurface.h"

#include <cstdint>
#include <vector>

namespace testsupport {

using namespace runtime;

class FakeSurface : public runtime::PictureSurface {
public:
    FakeSurface(std::int32_t width, std::int32_t height)
        : m_dc(CreateMemoryDC()), m_persistent(CreateBitmap32(width, height, RGBQUAD{}))
    {
        SelectObject(m_dc, m_persistent);
    }
    ~FakeSurface() override
    {
        DeleteDC(m_dc);
        DeleteObject(m_persistent);
    }
    FakeSurface(const FakeSurface&) = delete;
    FakeSurface& operator=(const FakeSurface&) = delete;

    HBITMAP ImageHandle() override { return m_persistent; }
    HDC hDC() override
    {
        // What the context holds each time it is asked for shows the steps of the transfer.
        m_heldAtEachAsk.push_back(SelectedObject(m_dc));
        return m_dc;
    }
    void Refresh() override { ++m_refreshes; }

    HDC Dc() const { return m_dc; }
    HBITMAP Persistent() const { return m_persistent; }
    BitmapPixels Pixels() const { return PixelsOf(m_persistent); }
    const std::vector<HGDIOBJ>& HeldAtEachAsk() const { return m_heldAtEachAsk; }
    int Refreshes() const { return m_refreshes; }

    // Every pixel a different value, the fourth byte included.
    void Paint(std::uint8_t seed)
    {
        const BitmapPixels pixels = Pixels();
        for (std::size_t cell = 0; cell < pixels.cells.size(); ++cell) {
            pixels.cells[cell] = {static_cast<std::uint8_t>(cell), static_cast<std::uint8_t>(cell >> 8), seed,
                                  static_cast<std::uint8_t>(cell * 7 + seed)};
        }
    }

    std::vector<RGBQUAD> Snapshot() const
    {
        const BitmapPixels pixels = Pixels();
        return {pixels.cells.begin(), pixels.cells.end()};
    }

private:
    HDC m_dc;
    HBITMAP m_persistent;
    std::vector<HGDIOBJ> m_heldAtEachAsk;
    int m_refreshes = 0;
};

} // namespace testsupport
