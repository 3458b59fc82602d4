// Tests of the picture transfer against the real bitmap layer: a small surface owns a memory
// device context with its persistent bitmap selected, and counts what the transfer asks of it.
#include "surfaces/PictureBits.h"

#include "FakeSurface.h"
#include "runtime/Gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace {

using pixels::PixelGrid;
using pixels::PixelQuad;
using namespace runtime;
using testsupport::FakeSurface;

// A grid of this extent; when there is no memory for it the test fails and gets a grid without
// cells, which no transfer or check reaches into.
PixelGrid MakeGrid(std::int32_t maxX, std::int32_t maxY)
{
    std::optional<PixelGrid> grid = PixelGrid::Allocate(maxX, maxY);
    if (!grid) {
        ADD_FAILURE() << "no memory for a grid up to (" << maxX << ", " << maxY << ")";
        grid = PixelGrid::Allocate(-1, -1);
    }
    return std::move(*grid);
}

void Fill(PixelGrid& grid, std::uint8_t seed)
{
    std::span<PixelQuad> cells = grid.Cells();
    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
        cells[cell] = {seed, static_cast<std::uint8_t>(cell), static_cast<std::uint8_t>(cell >> 8),
                       static_cast<std::uint8_t>(cell * 3)};
    }
}

std::vector<std::byte> BytesOf(const PixelGrid& grid)
{
    return {grid.Bytes().begin(), grid.Bytes().end()};
}

// The bitmap's pixel as the grid's cell, byte for byte.
PixelQuad AsCell(const RGBQUAD& pixel)
{
    return std::bit_cast<PixelQuad>(pixel);
}

// Stage cell k, and so grid cell k, is column k % w of the k / w-th scan line from the bottom.
const RGBQUAD& PixelAtLinearIndex(const BitmapPixels& pixels, std::size_t index)
{
    const auto width = static_cast<std::size_t>(pixels.width);
    const std::size_t rowFromTop = static_cast<std::size_t>(pixels.height) - 1 - index / width;
    return pixels.cells[rowFromTop * width + index % width];
}

class PictureBitsTest : public ::testing::Test {
protected:
    void SetUp() override { m_liveAtStart = LiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(LiveObjectCount(), m_liveAtStart); }

    std::size_t m_liveAtStart = 0;
};

TEST_F(PictureBitsTest, ReadPutsTheBottomLeftPixelInCellZero)
{
    FakeSurface surface(256, 100);
    surface.Paint(1);
    PixelGrid grid = MakeGrid(255, 99);
    surfaces::ReadPictureBits(surface, grid);

    const BitmapPixels pixels = surface.Pixels();
    EXPECT_EQ(AsCell(pixels.cells[99 * 256]), grid.Cell(0, 0)) << "bottom-left";
    EXPECT_EQ(AsCell(pixels.cells[255]), grid.Cell(255, 99)) << "top-right";
    for (std::size_t index = 0; index < grid.CellCount(); ++index) {
        ASSERT_EQ(AsCell(PixelAtLinearIndex(pixels, index)), grid.Cells()[index]) << "cell " << index;
    }
}

TEST_F(PictureBitsTest, RoundTripsByteForByte)
{
    const std::array<std::array<std::int32_t, 2>, 5> sizes = {{{1, 1}, {1, 7}, {7, 1}, {33, 5}, {256, 100}}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        FakeSurface surface(width, height);
        PixelGrid written = MakeGrid(width - 1, height - 1);
        Fill(written, 9);
        const std::vector<std::byte> before = BytesOf(written);

        surfaces::WritePictureBits(surface, written);
        EXPECT_EQ(BytesOf(written), before) << "a write leaves the grid alone";
        PixelGrid read = MakeGrid(width - 1, height - 1);
        surfaces::ReadPictureBits(surface, read);
        EXPECT_EQ(BytesOf(read), before);
    }
}

TEST_F(PictureBitsTest, WritePutsCellZeroAtTheBottomLeftAndRepaints)
{
    FakeSurface surface(4, 3);
    PixelGrid grid = MakeGrid(3, 2);
    Fill(grid, 5);
    surfaces::WritePictureBits(surface, grid);

    const BitmapPixels pixels = surface.Pixels();
    for (std::size_t index = 0; index < grid.CellCount(); ++index) {
        EXPECT_EQ(AsCell(PixelAtLinearIndex(pixels, index)), grid.Cells()[index]) << "cell " << index;
    }
    EXPECT_EQ(surface.Refreshes(), 1);
}

// The context is asked for before each of the four calls that take it, and what it holds then
// shows the order: the persistent bitmap until the first selection, the placeholder up to the
// second, the persistent bitmap again afterwards. The placeholder is gone when the call ends.
TEST_F(PictureBitsTest, PlaceholderStandsInOnlyForTheCopy)
{
    using Transfer = std::function<void(FakeSurface&, PixelGrid&)>;
    const std::pair<const char*, Transfer> transfers[] = {
        {"read", [](FakeSurface& surface, PixelGrid& grid) { surfaces::ReadPictureBits(surface, grid); }},
        {"write", [](FakeSurface& surface, PixelGrid& grid) { surfaces::WritePictureBits(surface, grid); }},
    };
    for (const auto& [name, transfer] : transfers) {
        SCOPED_TRACE(name);
        FakeSurface surface(6, 2);
        PixelGrid grid = MakeGrid(5, 1);
        transfer(surface, grid);

        const std::vector<HGDIOBJ>& held = surface.HeldAtEachAsk();
        ASSERT_EQ(held.size(), 4u);
        EXPECT_EQ(held[0], surface.Persistent()) << "before CreateDIBitmap";
        EXPECT_EQ(held[1], surface.Persistent()) << "before the first SelectObject";
        const HGDIOBJ placeholder = held[2];
        EXPECT_NE(placeholder, surface.Persistent()) << "before the bits move";
        EXPECT_NE(placeholder, 0u);
        EXPECT_EQ(held[3], placeholder) << "before the second SelectObject";
        EXPECT_EQ(SelectedObject(surface.Dc()), surface.Persistent());
        EXPECT_TRUE(PixelsOf(placeholder).cells.empty()) << "placeholder deleted";
    }
}

TEST_F(PictureBitsTest, ReadLeavesTheSurfaceAsItWas)
{
    FakeSurface surface(5, 4);
    surface.Paint(3);
    const std::vector<RGBQUAD> before = surface.Snapshot();
    PixelGrid grid = MakeGrid(4, 3);
    surfaces::ReadPictureBits(surface, grid);

    EXPECT_EQ(surface.Snapshot(), before);
    EXPECT_EQ(SelectedObject(surface.Dc()), surface.Persistent());
    EXPECT_EQ(surface.Refreshes(), 0);
}

// Each failure of a platform call, in a read and in a write: the grid or the picture stays as
// it was, a write still repaints, the context holds its persistent bitmap, nothing leaks.
TEST_F(PictureBitsTest, FailuresChangeNothingAndLeakNothing)
{
    const struct {
        GdiCall call;
        const char* name;
    } calls[] = {{GdiCall::GetObjectA, "GetObjectA"},
                 {GdiCall::CreateDIBitmap, "CreateDIBitmap"},
                 {GdiCall::SelectObject, "SelectObject"},
                 {GdiCall::GetDIBits, "GetDIBits"},
                 {GdiCall::SetDIBits, "SetDIBits"}};
    for (const auto& [call, name] : calls) {
        SCOPED_TRACE(name);
        FakeSurface surface(8, 3);
        surface.Paint(7);
        const std::vector<RGBQUAD> pictureBefore = surface.Snapshot();
        const std::size_t liveBefore = LiveObjectCount();

        PixelGrid grid = MakeGrid(7, 2);
        Fill(grid, 1);
        const std::vector<std::byte> gridBefore = BytesOf(grid);
        if (call != GdiCall::SetDIBits) {
            FailNextCall(call);
            surfaces::ReadPictureBits(surface, grid);
            EXPECT_EQ(BytesOf(grid), gridBefore) << "read: grid untouched";
            EXPECT_EQ(surface.Refreshes(), 0);
            EXPECT_EQ(SelectedObject(surface.Dc()), surface.Persistent());
            EXPECT_EQ(LiveObjectCount(), liveBefore);
        }
        if (call != GdiCall::GetDIBits) {
            FailNextCall(call);
            surfaces::WritePictureBits(surface, grid);
            EXPECT_EQ(surface.Snapshot(), pictureBefore) << "write: picture untouched";
            EXPECT_EQ(surface.Refreshes(), 1) << "write: repainted all the same";
            EXPECT_EQ(SelectedObject(surface.Dc()), surface.Persistent());
            EXPECT_EQ(LiveObjectCount(), liveBefore);
        }
        if (call == GdiCall::CreateDIBitmap || call == GdiCall::GetObjectA) {
            // Without a placeholder the persistent bitmap never left the context.
            for (const HGDIOBJ held : surface.HeldAtEachAsk()) {
                EXPECT_EQ(held, surface.Persistent());
            }
        }
    }
}

TEST_F(PictureBitsTest, ManyTransfersLeaveNoObjectBehind)
{
    FakeSurface source(16, 8);
    FakeSurface result(16, 8);
    source.Paint(2);
    const std::size_t liveBefore = LiveObjectCount();
    for (int run = 0; run < 200; ++run) {
        PixelGrid grid = MakeGrid(15, 7);
        surfaces::ReadPictureBits(source, grid);
        surfaces::WritePictureBits(result, grid);
    }
    EXPECT_EQ(LiveObjectCount(), liveBefore);
    EXPECT_EQ(result.Snapshot(), source.Snapshot());
    EXPECT_EQ(result.Refreshes(), 200);
}

// Sizes that disagree: the first min(w x h, grid cells) cells move, the grid's further cells
// keep what they had on a read, and a write leaves 0 in the bitmap's cells past the grid.
TEST_F(PictureBitsTest, DisagreeingSizesMoveOnlyWhatBothHold)
{
    struct Case {
        const char* note;
        std::int32_t bitmapWidth, bitmapHeight;
        std::int32_t maxX, maxY;
    };
    const Case cases[] = {
        {"bitmap smaller than the grid", 3, 2, 4, 3}, {"bitmap larger than the grid", 5, 4, 2, 1},
        {"same cells, other shape", 4, 3, 5, 1},      {"bitmap one pixel wider", 257, 100, 255, 99},
        {"grid without cells", 3, 3, -1, -1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.note);
        FakeSurface surface(test.bitmapWidth, test.bitmapHeight);
        surface.Paint(4);
        const std::size_t bitmapCells = static_cast<std::size_t>(test.bitmapWidth * test.bitmapHeight);

        PixelGrid grid = MakeGrid(test.maxX, test.maxY);
        Fill(grid, 6);
        const std::vector<PixelQuad> gridBefore(grid.Cells().begin(), grid.Cells().end());
        const std::size_t moved = std::min(bitmapCells, grid.CellCount());

        surfaces::ReadPictureBits(surface, grid);
        const BitmapPixels pixels = surface.Pixels();
        for (std::size_t index = 0; index < grid.CellCount(); ++index) {
            if (index < moved) {
                EXPECT_EQ(AsCell(PixelAtLinearIndex(pixels, index)), grid.Cells()[index]) << index;
            } else {
                EXPECT_EQ(grid.Cells()[index], gridBefore[index]) << index;
            }
        }

        Fill(grid, 8);
        surfaces::WritePictureBits(surface, grid);
        for (std::size_t index = 0; index < bitmapCells; ++index) {
            const PixelQuad expected = index < moved ? grid.Cells()[index] : PixelQuad{};
            EXPECT_EQ(AsCell(PixelAtLinearIndex(pixels, index)), expected) << index;
        }
    }
}

TEST_F(PictureBitsTest, PersistentBitmapSizeAnswersFromTheBitmapLayer)
{
    FakeSurface surface(7, 3);
    EXPECT_EQ(surfaces::PersistentBitmapSize(surface), (surfaces::PictureSize{7, 3}));
    FailNextCall(GdiCall::GetObjectA);
    EXPECT_EQ(surfaces::PersistentBitmapSize(surface), std::nullopt) << "a failed query is no size";
    EXPECT_EQ(surfaces::PersistentBitmapSize(surface), (surfaces::PictureSize{7, 3}));
}

TEST(PictureCellCount, NothingMovesForOddSizes)
{
    constexpr std::int32_t Largest = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t Smallest = std::numeric_limits<std::int32_t>::min();
    struct Case {
        std::int32_t width, height;
        std::size_t expected;
    };
    const Case cases[] = {
        {256, 100, 25600},
        {1, 1, 1},
        {0, 0, 0},
        {0, 5, 0},
        {5, 0, 0},
        {-1, 5, 0},
        {5, -1, 0},
        {-4, -4, 0}, // the product of two negatives is positive, yet nothing is there
        {Smallest, Smallest, 0},
        {Largest, Largest, 0},
        {65536, 16384, 0},               // 2^32 bytes: one past a 32-bit image size
        {65535, 16384, 65535u * 16384u}, // the largest image size that still fits
        {1, 1073741823, 1073741823},
        {1, 1073741824, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.width << " x " << test.height);
        EXPECT_EQ(surfaces::PictureCellCount(test.width, test.height), test.expected);
    }
}

} // namespace
