// Drives the bitmap layer's transfer calls, and the picture transfer built on them, with
// headers, sizes, scan-line ranges, handles and injected failures taken from the input.
// Every buffer is exactly as large as the header handed with it declares, so the sanitizers
// catch any copy that goes past what a caller promised; the transfer must also keep its own
// promises: the surface keeps its bitmap, no object is left behind, the right cells move.
#include "pixels/PixelGrid.h"
#include "runtime/Gdi.h"
#include "surfaces/PictureBits.h"
#include "tests/FakeSurface.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace {

using namespace runtime;
using pixels::PixelGrid;
using testsupport::FakeSurface;

// Bitmaps and grids the target makes stay this small, so that a run spends its time on
// transfers rather than on filling memory; sizes past the layer's own limits are still asked for.
constexpr std::uint64_t LargestMadeBytes = 1 << 20;
constexpr std::int32_t LargestSurfaceSide = 64;
constexpr int MostSteps = 64;

void Require(bool holds, const char* promise)
{
    if (!holds) {
        std::fprintf(stderr, "broken promise: %s\n", promise);
        std::abort();
    }
}

std::uint64_t Magnitude(std::int32_t value)
{
    return value < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
                     : static_cast<std::uint64_t>(value);
}

// The bytes a caller's buffer holds for `lines` scan lines of the picture `header` describes,
// rows padded to four bytes as device-independent bitmaps are.
std::uint64_t DeclaredBytes(const BITMAPINFOHEADER& header, std::uint64_t lines)
{
    const std::uint64_t rowBytes = (Magnitude(header.biWidth) * header.biBitCount + 31) / 32 * 4;
    return rowBytes * lines;
}

// The lines a transfer from `startScan` on may touch in a picture of the header's height.
std::uint64_t DeclaredLines(const BITMAPINFOHEADER& header, std::uint32_t startScan, std::uint32_t scanLines)
{
    const std::uint64_t height = Magnitude(header.biHeight);
    return startScan >= height ? 0 : std::min<std::uint64_t>(scanLines, height - startScan);
}

// A calling program, right or wrong: every field is either what the bitmap itself would give,
// a near miss of it, or anything at all.
std::int32_t ConsumeNear(FuzzedDataProvider& input, std::int32_t right)
{
    switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0:
        return right;
    case 1:
        return right + 1;
    case 2:
        return right - 1;
    case 3:
        return right == std::numeric_limits<std::int32_t>::min() ? right : -right;
    default:
        return input.ConsumeIntegral<std::int32_t>();
    }
}

BITMAPINFO ConsumeInfo(FuzzedDataProvider& input, std::int32_t width, std::int32_t height)
{
    BITMAPINFO info{};
    BITMAPINFOHEADER& header = info.bmiHeader;
    header.biSize = static_cast<std::uint32_t>(ConsumeNear(input, static_cast<std::int32_t>(sizeof(BITMAPINFOHEADER))));
    header.biWidth = ConsumeNear(input, width);
    header.biHeight = ConsumeNear(input, height);
    header.biPlanes = static_cast<std::uint16_t>(ConsumeNear(input, 1));
    header.biBitCount = static_cast<std::uint16_t>(ConsumeNear(input, 32));
    header.biCompression = static_cast<std::uint32_t>(ConsumeNear(input, static_cast<std::int32_t>(BI_RGB)));
    return info;
}

// A buffer of exactly the declared size, or none when that would be too large to make.
std::optional<std::vector<std::byte>> DeclaredBuffer(std::uint64_t bytes)
{
    if (bytes > LargestMadeBytes)
        return std::nullopt;
    return std::vector<std::byte>(static_cast<std::size_t>(bytes));
}

// A surface as a careless caller might hand one over: any image handle and any context, whatever
// the context holds. The transfer cannot rely on them agreeing, and must stay safe all the same.
class LooseSurface : public runtime::PictureSurface {
public:
    LooseSurface(HBITMAP image, HDC dc) : m_image(image), m_dc(dc) { }

    HBITMAP ImageHandle() override { return m_image; }
    HDC hDC() override { return m_dc; }
    void Refresh() override { }

private:
    HBITMAP m_image;
    HDC m_dc;
};

// The bitmap layer's objects of one input, and the calls made on them.
class BitmapCalls {
public:
    explicit BitmapCalls(FuzzedDataProvider& input) : m_input(input), m_dc(CreateMemoryDC()) { }
    ~BitmapCalls()
    {
        ConsumePendingFailures();
        DeleteDC(m_dc);
        for (const HBITMAP bitmap : m_bitmaps)
            DeleteObject(bitmap);
    }
    BitmapCalls(const BitmapCalls&) = delete;
    BitmapCalls& operator=(const BitmapCalls&) = delete;

    // Each call takes back a failure injected for it, so a harmless call of each kind leaves
    // none pending for the next input.
    static void ConsumePendingFailures()
    {
        GetObjectA(0, 0, nullptr);
        CreateDIBitmap(0, nullptr, 0, nullptr, nullptr, DIB_RGB_COLORS);
        SelectObject(0, 0);
        GetDIBits(0, 0, 0, 0, nullptr, nullptr, DIB_RGB_COLORS);
        SetDIBits(0, 0, 0, 0, nullptr, nullptr, DIB_RGB_COLORS);
        DeleteObject(0);
    }

    void CreateBitmap()
    {
        const std::int32_t width = m_input.ConsumeIntegralInRange(-2, 64);
        const std::int32_t height = m_input.ConsumeIntegralInRange(-66, 66);
        const BITMAPINFO header = ConsumeInfo(m_input, width, height);
        const BITMAPINFO info = ConsumeInfo(m_input, width, height);
        const std::uint32_t init = m_input.ConsumeBool() ? CBM_INIT : 0;
        // Sizes the layer accepts but that would take a while to fill are left out.
        const std::uint64_t madeBytes =
            Magnitude(header.bmiHeader.biWidth) * Magnitude(header.bmiHeader.biHeight) * sizeof(RGBQUAD);
        if (madeBytes > LargestMadeBytes && madeBytes <= std::uint64_t{1} << 31)
            return;
        std::optional<std::vector<std::byte>> bits =
            DeclaredBuffer(DeclaredBytes(info.bmiHeader, Magnitude(info.bmiHeader.biHeight)));
        if (!bits)
            return;
        const HBITMAP bitmap = CreateDIBitmap(ConsumeDc(), &header.bmiHeader, init, bits->data(), &info,
                                              m_input.ConsumeBool() ? DIB_RGB_COLORS : 1);
        if (bitmap != 0)
            m_bitmaps.push_back(bitmap);
    }

    void Select() { SelectObject(ConsumeDc(), ConsumeBitmap()); }

    void Delete()
    {
        const HBITMAP bitmap = ConsumeBitmap();
        if (DeleteObject(bitmap) != 0) {
            std::erase(m_bitmaps, bitmap);
            m_deleted = bitmap;
        }
    }

    void Describe()
    {
        std::vector<std::byte> buffer(m_input.ConsumeIntegralInRange<std::size_t>(0, 2 * sizeof(BITMAP)));
        const int written = GetObjectA(ConsumeBitmap(), static_cast<int>(buffer.size()), buffer.data());
        Require(written == 0 || written == static_cast<int>(sizeof(BITMAP)), "GetObjectA writes one BITMAP or nothing");
    }

    // GetDIBits or SetDIBits, with a buffer of the size the header and scan lines declare.
    void Transfer(bool intoBitmap)
    {
        const HBITMAP bitmap = ConsumeBitmap();
        const BitmapPixels pixels = PixelsOf(bitmap);
        BITMAPINFO info = ConsumeInfo(m_input, pixels.width, pixels.height);
        const auto startScan = static_cast<std::uint32_t>(ConsumeNear(m_input, 0));
        const auto scanLines = static_cast<std::uint32_t>(ConsumeNear(m_input, pixels.height));
        std::optional<std::vector<std::byte>> bits =
            DeclaredBuffer(DeclaredBytes(info.bmiHeader, DeclaredLines(info.bmiHeader, startScan, scanLines)));
        if (!bits)
            return;
        std::byte* buffer = m_input.ConsumeBool() ? bits->data() : nullptr;
        const HDC dc = ConsumeDc();
        const std::uint32_t usage = m_input.ConsumeBool() ? DIB_RGB_COLORS : 1;
        const int lines = intoBitmap ? SetDIBits(dc, bitmap, startScan, scanLines, buffer, &info, usage)
                                     : GetDIBits(dc, bitmap, startScan, scanLines, buffer, &info, usage);
        Require(lines >= 0 && static_cast<std::uint64_t>(lines) <= DeclaredLines(info.bmiHeader, startScan, scanLines),
                "a transfer moves no more scan lines than were asked for");
    }

    // A transfer through a surface whose handles need not agree: no copy may go astray, and no
    // object may stay behind as long as the context holds some bitmap. A context that holds none
    // makes the placeholder's selection return 0, which the transfer takes for a failure, and
    // the placeholder stays in the context; every picture area's context holds its bitmap, so
    // the program never meets that, and the placeholder is counted among the input's bitmaps.
    void LooseTransfer(PixelGrid& grid, bool write)
    {
        LooseSurface surface(ConsumeBitmap(), ConsumeDc());
        const bool holdsBitmap = SelectedObject(surface.hDC()) != 0;
        const std::size_t liveBefore = LiveObjectCount();
        if (write)
            surfaces::WritePictureBits(surface, grid);
        else
            surfaces::ReadPictureBits(surface, grid);
        if (holdsBitmap)
            Require(LiveObjectCount() == liveBefore, "a transfer through any surface leaves no object behind");
        else if (const HGDIOBJ left = SelectedObject(surface.hDC()); left != 0)
            m_bitmaps.push_back(left);
    }

private:
    // Mostly the input's own context; sometimes none, or a handle that was never made.
    HDC ConsumeDc()
    {
        switch (m_input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return 0;
        case 1:
            return 0xFFFF'FFFF;
        default:
            return m_dc;
        }
    }

    // One of the input's bitmaps, or its device context, no handle, or a stale one.
    HGDIOBJ ConsumeBitmap()
    {
        const std::size_t pick = m_input.ConsumeIntegralInRange<std::size_t>(0, m_bitmaps.size() + 2);
        if (pick < m_bitmaps.size())
            return m_bitmaps[pick];
        if (pick == m_bitmaps.size())
            return m_dc;
        return pick == m_bitmaps.size() + 1 ? 0 : m_deleted;
    }

    FuzzedDataProvider& m_input;
    HDC m_dc;
    std::vector<HBITMAP> m_bitmaps;
    HGDIOBJ m_deleted = 0xFFFF'FFFE;
};

// The transfer between a surface and a grid of sizes from the input, with an injected failure
// now and then; what it moves is checked whenever no failure was pending.
class PictureTransfers {
public:
    explicit PictureTransfers(FuzzedDataProvider& input) : m_input(input)
    {
        NewSurface();
        NewGrid();
    }
    ~PictureTransfers() { DropSurface(); }
    PictureTransfers(const PictureTransfers&) = delete;
    PictureTransfers& operator=(const PictureTransfers&) = delete;

    void NewSurface()
    {
        DropSurface();
        m_surface.emplace(m_input.ConsumeIntegralInRange(-1, LargestSurfaceSide),
                          m_input.ConsumeIntegralInRange(-1, LargestSurfaceSide));
        m_surface->Paint(m_input.ConsumeIntegral<std::uint8_t>());
    }

    void NewGrid()
    {
        m_grid = PixelGrid::Allocate(m_input.ConsumeIntegralInRange(-2, LargestSurfaceSide - 1),
                                     m_input.ConsumeIntegralInRange(-2, LargestSurfaceSide - 1));
        Require(m_grid.has_value(), "a small grid can be had");
        const auto seed = m_input.ConsumeIntegral<std::uint8_t>();
        std::span<std::byte> bytes = m_grid->Bytes();
        for (std::size_t index = 0; index < bytes.size(); ++index)
            bytes[index] = static_cast<std::byte>(index * 13 + seed);
    }

    PixelGrid& Grid() { return *m_grid; }

    // Any call but DeleteObject, whose failure leaves its object behind by definition.
    void InjectFailure()
    {
        FailNextCall(static_cast<GdiCall>(m_input.ConsumeIntegralInRange(0, static_cast<int>(GdiCall::SetDIBits))));
        m_failurePending = true;
    }

    void Read()
    {
        const std::vector<RGBQUAD> before = m_surface->Snapshot();
        const std::vector<pixels::PixelQuad> gridBefore(m_grid->Cells().begin(), m_grid->Cells().end());
        const std::size_t liveBefore = LiveObjectCount();
        surfaces::ReadPictureBits(*m_surface, *m_grid);
        CheckSurfaceKept(liveBefore);
        Require(std::ranges::equal(AsBytes(before), AsBytes(m_surface->Snapshot())),
                "a read leaves the surface's pixels alone");
        if (!m_failurePending) {
            const std::size_t moved = MovedCells();
            for (std::size_t cell = 0; cell < m_grid->CellCount(); ++cell) {
                const bool same = cell < moved ? SameCell(BottomUpPixel(cell), m_grid->Cells()[cell])
                                               : SameCell(gridBefore[cell], m_grid->Cells()[cell]);
                Require(same, "a read fills the grid from the bottom scan line and nothing past the picture");
            }
        }
        ForgetFailures();
    }

    void Write()
    {
        const std::size_t liveBefore = LiveObjectCount();
        const int refreshesBefore = m_surface->Refreshes();
        surfaces::WritePictureBits(*m_surface, *m_grid);
        CheckSurfaceKept(liveBefore);
        Require(m_surface->Refreshes() == refreshesBefore + 1, "a write repaints the surface once");
        if (!m_failurePending &&
            surfaces::PictureCellCount(m_surface->Pixels().width, m_surface->Pixels().height) != 0) {
            const std::size_t moved = MovedCells();
            const std::size_t cells = m_surface->Pixels().cells.size();
            for (std::size_t cell = 0; cell < cells; ++cell) {
                const bool same = cell < moved ? SameCell(BottomUpPixel(cell), m_grid->Cells()[cell])
                                               : SameCell(BottomUpPixel(cell), pixels::PixelQuad{});
                Require(same, "a write puts the grid from the bottom scan line up and clears the rest");
            }
        }
        ForgetFailures();
    }

private:
    // A failure still pending would hit the surface's own clean-up and leave its objects behind.
    void DropSurface()
    {
        ForgetFailures();
        m_surface.reset();
    }

    // An injected failure is meant for the next transfer; one that it did not take is dropped.
    void ForgetFailures()
    {
        BitmapCalls::ConsumePendingFailures();
        m_failurePending = false;
    }

    void CheckSurfaceKept(std::size_t liveBefore)
    {
        Require(SelectedObject(m_surface->Dc()) == m_surface->Persistent(),
                "the surface's context holds its bitmap after a transfer");
        Require(LiveObjectCount() == liveBefore, "a transfer leaves no object behind");
    }

    std::size_t MovedCells() const
    {
        const BitmapPixels pixels = m_surface->Pixels();
        return std::min(surfaces::PictureCellCount(pixels.width, pixels.height), m_grid->CellCount());
    }

    const RGBQUAD& BottomUpPixel(std::size_t index) const
    {
        const BitmapPixels pixels = m_surface->Pixels();
        const auto width = static_cast<std::size_t>(pixels.width);
        const std::size_t rowFromTop = static_cast<std::size_t>(pixels.height) - 1 - index / width;
        return pixels.cells[rowFromTop * width + index % width];
    }

    template <typename Cell>
    static std::span<const std::byte> AsBytes(const std::vector<Cell>& cells)
    {
        return std::as_bytes(std::span(cells));
    }

    template <typename Cell>
    static bool SameCell(const Cell& left, const pixels::PixelQuad& right)
    {
        static_assert(sizeof left == sizeof right);
        return std::memcmp(&left, &right, sizeof right) == 0;
    }

    FuzzedDataProvider& m_input;
    std::optional<FakeSurface> m_surface;
    std::optional<PixelGrid> m_grid;
    bool m_failurePending = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    BitmapCalls::ConsumePendingFailures();
    const std::size_t liveAtStart = LiveObjectCount();
    {
        BitmapCalls calls(input);
        PictureTransfers transfers(input);
        for (int step = 0; step < MostSteps && input.remaining_bytes() > 0; ++step) {
            switch (input.ConsumeIntegralInRange(0, 11)) {
            case 0:
                calls.CreateBitmap();
                break;
            case 1:
                calls.Select();
                break;
            case 2:
                calls.Delete();
                break;
            case 3:
                calls.Describe();
                break;
            case 4:
                calls.Transfer(false);
                break;
            case 5:
                calls.Transfer(true);
                break;
            case 6:
                transfers.NewSurface();
                break;
            case 7:
                transfers.NewGrid();
                break;
            case 8:
                transfers.InjectFailure();
                break;
            case 9:
                transfers.Read();
                break;
            case 10:
                calls.LooseTransfer(transfers.Grid(), input.ConsumeBool());
                break;
            default:
                transfers.Write();
                break;
            }
        }
    }
    BitmapCalls::ConsumePendingFailures();
    Require(LiveObjectCount() == liveAtStart, "every object made for one input is gone after it");
    return 0;
}
