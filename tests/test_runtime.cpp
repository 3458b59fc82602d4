// Tests of the Qt-free platform stand-ins: the bitmap layer's handle rules and scan-line
// transfers, the tick count and block copy, and the text services.
#include "runtime/Gdi.h"
#include "runtime/Kernel.h"
#include "runtime/Text.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace runtime;

// A handle value the tests pass wherever the layer must refuse what it does not recognise, whether
// it stands for a context, a bitmap or any object; every call given it is expected to answer 0.
constexpr HGDIOBJ UnknownHandle = 0x7FFF'FFF0u;

// Builds the header that every transfer and creation case starts from: a full-size header, one
// plane, 32 bits a pixel, uncompressed. The sign of height picks the row order: positive is
// bottom-up, negative is top-down, as the scan-line cases show. Refusal cases then spoil one field
// of this valid header.
BITMAPINFO DibInfo(std::int32_t width, std::int32_t height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// The text as ASCII for a failure message, every other character as \uXXXX.
std::string QuotedText(std::u16string_view text)
{
    std::string quoted = "\"";
    // Works on UTF-16 units, so a surrogate pair comes out as two escapes.
    for (const char16_t unit : text) {
        // Printable ASCII is 0x20 to 0x7E. Anything else, tabs and newlines included, is escaped
        // so that it shows in the trace.
        if (unit >= 0x20 && unit < 0x7F) {
            quoted += static_cast<char>(unit);
        } else {
            std::array<char, 8> escape{};
            std::snprintf(escape.data(), escape.size(), "\\u%04X", static_cast<unsigned>(unit));
            quoted += escape.data();
        }
    }
    return quoted + "\"";
}

// Names an injected-failure call for SCOPED_TRACE. Any value the switch does not list falls
// through to "?".
const char* CallName(GdiCall call)
{
    switch (call) {
    case GdiCall::GetObjectA:
        return "GetObjectA";
    case GdiCall::CreateDIBitmap:
        return "CreateDIBitmap";
    case GdiCall::SelectObject:
        return "SelectObject";
    case GdiCall::GetDIBits:
        return "GetDIBits";
    case GdiCall::SetDIBits:
        return "SetDIBits";
    case GdiCall::DeleteObject:
        return "DeleteObject";
    }
    return "?";
}

// A cell that names its own place, so any shifted, flipped or missed row shows.
RGBQUAD Marker(std::uint32_t rowFromTop, std::uint32_t column)
{
    // Blue holds the column and green the row from the top. The other two bytes are fixed at 0xA5
    // and 0x5A, so a zeroed or sentinel cell never passes for a marker. Both indices are cut to 8
    // bits, which is enough for the small bitmaps these tests mark.
    return {static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(rowFromTop), 0xA5, 0x5A};
}

// Every test starts and ends with the same number of live objects; the fixture owns one
// memory device context and deletes whatever bitmaps a test made through it.
class BitmapLayerTest : public ::testing::Test {
protected:
    // The live count is taken before the context is made, so the fixture's own context counts as a
    // test object. TearDown's DeleteDC must then remove it for the count to match.
    void SetUp() override
    {
        m_liveAtStart = LiveObjectCount();
        m_dc = CreateMemoryDC();
        // A fatal failure here skips the test body, so no test runs without a context.
        ASSERT_NE(m_dc, 0u);
    }

    // The context goes first. A bitmap still selected into it is refused by DeleteObject, so
    // deleting the context beforehand frees such bitmaps for the loop below.
    void TearDown() override
    {
        DeleteDC(m_dc);
        for (HBITMAP bitmap : m_bitmaps) {
            DeleteObject(bitmap);
        }
        // Catches any object a test made and never freed, or any extra object the layer kept
        // alive.
        EXPECT_EQ(LiveObjectCount(), m_liveAtStart);
    }

    // Records every bitmap a test makes so TearDown deletes it. A null result is flagged by the
    // expectation but still recorded.
    HBITMAP Track(HBITMAP bitmap)
    {
        EXPECT_NE(bitmap, 0u);
        m_bitmaps.push_back(bitmap);
        return bitmap;
    }

    // A width x height bitmap whose every cell is Marker(row from top, column).
    HBITMAP MarkedBitmap(std::int32_t width, std::int32_t height)
    {
        // PixelsOf exposes the cells as rows counted from the top, row by row. Writes through that
        // view land in the bitmap itself, which the later GetDIBits checks rely on.
        const HBITMAP bitmap = Track(CreateBitmap32(width, height, RGBQUAD{}));
        const BitmapPixels pixels = PixelsOf(bitmap);
        for (std::uint32_t row = 0; row < static_cast<std::uint32_t>(height); ++row) {
            for (std::uint32_t column = 0; column < static_cast<std::uint32_t>(width); ++column) {
                pixels.cells[row * static_cast<std::uint32_t>(width) + column] = Marker(row, column);
            }
        }
        return bitmap;
    }

    HDC m_dc = 0;
    std::size_t m_liveAtStart = 0;
    std::vector<HBITMAP> m_bitmaps;
};

TEST_F(BitmapLayerTest, SelectReturnsTheObjectItReplaces)
{
    const HBITMAP first = Track(CreateBitmap32(2, 2, RGBQUAD{}));
    const HBITMAP second = Track(CreateBitmap32(2, 2, RGBQUAD{}));

    // SelectObject answers with what the context held before, and 0 stands for nothing.
    EXPECT_EQ(SelectObject(m_dc, first), 0u) << "a new context holds nothing";
    EXPECT_EQ(SelectObject(m_dc, second), first);
    EXPECT_EQ(SelectedObject(m_dc), second);

    // The replaced bitmap is free again: it can be read and deleted.
    std::array<RGBQUAD, 4> bits{};
    BITMAPINFO info = DibInfo(2, 2);
    // GetDIBits answers with the number of scan lines copied, here both of them. The refusal cases
    // show that a bitmap still selected into a context would yield 0, so this proves the replaced
    // bitmap was released.
    EXPECT_EQ(GetDIBits(m_dc, first, 0, 2, bits.data(), &info, DIB_RGB_COLORS), 2);
    EXPECT_NE(DeleteObject(first), 0);
}

TEST_F(BitmapLayerTest, RefusedSelectionLeavesTheContextAsItWas)
{
    const HBITMAP held = Track(CreateBitmap32(1, 1, RGBQUAD{}));
    const HBITMAP elsewhere = Track(CreateBitmap32(1, 1, RGBQUAD{}));
    // This second context is made and deleted by the test itself. Deleting it releases elsewhere
    // before TearDown deletes the tracked bitmaps.
    const HDC otherDc = CreateMemoryDC();
    ASSERT_EQ(SelectObject(otherDc, elsewhere), 0u);
    ASSERT_EQ(SelectObject(m_dc, held), 0u);

    struct Case {
        const char* note;
        HDC dc;
        HGDIOBJ object;
    };
    // Each refusal must answer 0 and leave both contexts holding what they held. The refused cases
    // cover a wrong object type, an object already held elsewhere and handles the layer never
    // issued.
    const Case cases[] = {
        {"null handle", m_dc, 0},
        {"unknown handle", m_dc, UnknownHandle},
        {"a device context is not a bitmap", m_dc, otherDc},
        {"bitmap selected into another context", m_dc, elsewhere},
        {"unknown context", UnknownHandle, held},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.note);
        EXPECT_EQ(SelectObject(test.dc, test.object), 0u);
        EXPECT_EQ(SelectedObject(m_dc), held);
        EXPECT_EQ(SelectedObject(otherDc), elsewhere);
    }
    DeleteDC(otherDc);
}

// One 3 x 4 bitmap, one scan-line window: what lands in the caller's buffer, as rows
// counted from the top of the picture.
struct ScanCase {
    const char* note;
    std::int32_t biHeight;
    std::uint32_t startScan;
    std::uint32_t scanLines;
    // Buffer line i receives picture row rowsFromTop[i]. The vector's length is also the line
    // count the transfer must return.
    std::vector<std::uint32_t> rowsFromTop;
};

const std::vector<ScanCase>& ScanCases()
{
    // The count is clipped to the rows left after the start. With start 2 and count 9 on four
    // rows, only two lines move. A count of 0xFFFFFFFF must clip to 4 rather than wrap when added
    // to the start.
    static const std::vector<ScanCase> cases = {
        {"bottom-up, whole picture", 4, 0, 4, {3, 2, 1, 0}},
        {"top-down, whole picture", -4, 0, 4, {0, 1, 2, 3}},
        {"bottom-up window", 4, 1, 2, {2, 1}},
        {"top-down window", -4, 1, 2, {1, 2}},
        {"bottom-up count clipped at the top", 4, 2, 9, {1, 0}},
        {"top-down count clipped at the bottom", -4, 3, 9, {3}},
        {"huge count clipped", 4, 0, 0xFFFF'FFFFu, {3, 2, 1, 0}},
    };
    return cases;
}

constexpr std::int32_t ScanWidth = 3;
constexpr std::int32_t ScanHeight = 4;
// Room for the longest window plus one line that must stay untouched.
constexpr std::size_t ScanBufferCells = (ScanHeight + 1) * ScanWidth;
// Its reserved byte 0xEE differs from Marker's 0x5A, so no copied cell can pass for the sentinel.
const RGBQUAD Sentinel{0xEE, 0xEE, 0xEE, 0xEE};

TEST_F(BitmapLayerTest, GetDIBitsCopiesTheRequestedScanLines)
{
    const HBITMAP bitmap = MarkedBitmap(ScanWidth, ScanHeight);
    // One bitmap serves every case, because a read does not change it.
    for (const ScanCase& test : ScanCases()) {
        SCOPED_TRACE(test.note);
        std::vector<RGBQUAD> buffer(ScanBufferCells, Sentinel);
        BITMAPINFO info = DibInfo(ScanWidth, test.biHeight);
        ASSERT_EQ(GetDIBits(m_dc, bitmap, test.startScan, test.scanLines, buffer.data(), &info, DIB_RGB_COLORS),
                  static_cast<int>(test.rowsFromTop.size()));
        for (std::size_t cell = 0; cell < buffer.size(); ++cell) {
            const std::size_t line = cell / ScanWidth;
            const RGBQUAD expected = line < test.rowsFromTop.size()
                                         ? Marker(test.rowsFromTop[line], static_cast<std::uint32_t>(cell % ScanWidth))
                                         : Sentinel;
            EXPECT_EQ(buffer[cell], expected) << "cell " << cell;
        }
    }
}

TEST_F(BitmapLayerTest, SetDIBitsWritesTheRequestedScanLinesOnly)
{
    for (const ScanCase& test : ScanCases()) {
        SCOPED_TRACE(test.note);
        // A fresh marked bitmap for each case, since a write changes it. Each one is tracked and
        // deleted in TearDown.
        const HBITMAP bitmap = MarkedBitmap(ScanWidth, ScanHeight);
        // Line l of the buffer carries the value l + 1 in its red byte.
        std::vector<RGBQUAD> buffer(ScanBufferCells);
        for (std::size_t cell = 0; cell < buffer.size(); ++cell) {
            // Red carries line + 1, so every written value is nonzero and none of them can equal a
            // marker's red byte of 0xA5.
            buffer[cell] = {0, 0, static_cast<std::uint8_t>(cell / ScanWidth + 1), 0};
        }
        BITMAPINFO info = DibInfo(ScanWidth, test.biHeight);
        ASSERT_EQ(SetDIBits(m_dc, bitmap, test.startScan, test.scanLines, buffer.data(), &info, DIB_RGB_COLORS),
                  static_cast<int>(test.rowsFromTop.size()));
        const BitmapPixels pixels = PixelsOf(bitmap);
        for (std::uint32_t row = 0; row < ScanHeight; ++row) {
            std::optional<std::size_t> writtenLine;
            for (std::size_t line = 0; line < test.rowsFromTop.size(); ++line) {
                if (test.rowsFromTop[line] == row) {
                    writtenLine = line;
                }
            }
            for (std::uint32_t column = 0; column < ScanWidth; ++column) {
                const RGBQUAD expected =
                    writtenLine ? RGBQUAD{0, 0, static_cast<std::uint8_t>(*writtenLine + 1), 0} : Marker(row, column);
                EXPECT_EQ(pixels.cells[row * ScanWidth + column], expected) << "row " << row << " column " << column;
            }
        }
    }
}

TEST_F(BitmapLayerTest, RefusedTransfersTouchNeitherSide)
{
    const HBITMAP bitmap = MarkedBitmap(2, 2);
    const HBITMAP selected = MarkedBitmap(2, 2);
    ASSERT_EQ(SelectObject(m_dc, selected), 0u);

    struct Case {
        const char* note;
        HDC dc;
        HBITMAP bitmap;
        std::uint32_t startScan;
        bool nullBits;
        bool nullInfo;
        // Spoils one header field after DibInfo. The keep lambda leaves the header valid, so that
        // case tests only its other argument.
        std::function<void(BITMAPINFOHEADER&)> spoil;
        std::uint32_t usage;
    };
    const auto keep = [](BITMAPINFOHEADER&) {};
    // The start-past-the-end case uses start 2 on a two-row bitmap, whose valid starts are 0 and
    // 1. The palette case passes usage 1 in place of DIB_RGB_COLORS.
    const Case cases[] = {
        {"bitmap selected into a context", m_dc, selected, 0, false, false, keep, DIB_RGB_COLORS},
        {"unknown context", UnknownHandle, bitmap, 0, false, false, keep, DIB_RGB_COLORS},
        {"unknown bitmap", m_dc, UnknownHandle, 0, false, false, keep, DIB_RGB_COLORS},
        {"null bitmap", m_dc, 0, 0, false, false, keep, DIB_RGB_COLORS},
        {"context handle as bitmap", m_dc, m_dc, 0, false, false, keep, DIB_RGB_COLORS},
        {"null bits", m_dc, bitmap, 0, true, false, keep, DIB_RGB_COLORS},
        {"null info", m_dc, bitmap, 0, false, true, keep, DIB_RGB_COLORS},
        {"palette usage", m_dc, bitmap, 0, false, false, keep, 1},
        {"24 bits a pixel", m_dc, bitmap, 0, false, false, [](BITMAPINFOHEADER& h) { h.biBitCount = 24; },
         DIB_RGB_COLORS},
        {"compressed", m_dc, bitmap, 0, false, false, [](BITMAPINFOHEADER& h) { h.biCompression = 3; }, DIB_RGB_COLORS},
        {"two planes", m_dc, bitmap, 0, false, false, [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }, DIB_RGB_COLORS},
        {"short header", m_dc, bitmap, 0, false, false, [](BITMAPINFOHEADER& h) { h.biSize = 12; }, DIB_RGB_COLORS},
        {"another width", m_dc, bitmap, 0, false, false, [](BITMAPINFOHEADER& h) { h.biWidth = 3; }, DIB_RGB_COLORS},
        {"another height", m_dc, bitmap, 0, false, false, [](BITMAPINFOHEADER& h) { h.biHeight = 1; }, DIB_RGB_COLORS},
        {"start past the last scan line", m_dc, bitmap, 2, false, false, keep, DIB_RGB_COLORS},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.note);
        BITMAPINFO info = DibInfo(2, 2);
        test.spoil(info.bmiHeader);
        std::array<RGBQUAD, 4> buffer;
        // The same sentinel-filled buffer checks that a refused read wrote nothing, then serves as
        // the source of the refused write.
        buffer.fill(Sentinel);
        void* bits = test.nullBits ? nullptr : buffer.data();
        BITMAPINFO* infoArgument = test.nullInfo ? nullptr : &info;

        EXPECT_EQ(GetDIBits(test.dc, test.bitmap, test.startScan, 2, bits, infoArgument, test.usage), 0);
        for (const RGBQUAD& cell : buffer) {
            EXPECT_EQ(cell, Sentinel);
        }
        EXPECT_EQ(SetDIBits(test.dc, test.bitmap, test.startScan, 2, bits, infoArgument, test.usage), 0);
        // Both bitmaps must still hold their markers after the refused write. In a 2 x 2 bitmap,
        // cell c is row c / 2, column c % 2.
        for (HBITMAP untouched : {bitmap, selected}) {
            const BitmapPixels pixels = PixelsOf(untouched);
            for (std::uint32_t cell = 0; cell < 4; ++cell) {
                EXPECT_EQ(pixels.cells[cell], Marker(cell / 2, cell % 2));
            }
        }
    }
}

TEST_F(BitmapLayerTest, GetObjectDescribesBitmapsOnly)
{
    const HBITMAP bitmap = Track(CreateBitmap32(7, 3, RGBQUAD{}));
    struct Case {
        const char* note;
        HGDIOBJ object;
        int bufferSize;
        int expected;
    };
    // The description record is 24 bytes. A buffer of exactly 24 or more gets all 24, and a
    // 23-byte buffer is refused outright rather than filled in part.
    const Case cases[] = {
        {"bitmap", bitmap, 24, 24},          {"bitmap, larger buffer", bitmap, 64, 24},
        {"buffer too small", bitmap, 23, 0}, {"device context", m_dc, 24, 0},
        {"null handle", 0, 24, 0},           {"unknown handle", UnknownHandle, 24, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.note);
        std::array<std::uint8_t, 64> buffer;
        // 0xCD marks untouched bytes: byte 24 must survive every case, and byte 0 must survive a
        // refusal.
        buffer.fill(0xCD);
        ASSERT_EQ(GetObjectA(test.object, test.bufferSize, buffer.data()), test.expected);
        EXPECT_EQ(buffer[24], 0xCD) << "nothing written past the record";
        if (test.expected == 0) {
            EXPECT_EQ(buffer[0], 0xCD);
            continue;
        }
        BITMAP description;
        // The buffer is plain bytes, so the record is copied out rather than read through a cast.
        std::memcpy(&description, buffer.data(), sizeof description);
        EXPECT_EQ(description.bmType, 0);
        EXPECT_EQ(description.bmWidth, 7);
        EXPECT_EQ(description.bmHeight, 3);
        // 7 pixels x 4 bytes = 28 bytes a row.
        EXPECT_EQ(description.bmWidthBytes, 28);
        EXPECT_EQ(description.bmPlanes, 1);
        EXPECT_EQ(description.bmBitsPixel, 32);
        // The description never hands out the address of the pixels.
        EXPECT_EQ(description.bmBits, 0u);
    }
}

TEST_F(BitmapLayerTest, CreateDIBitmapRefusesWhatItCannotMake)
{
    struct Case {
        const char* note;
        std::int32_t width;
        std::int32_t height;
        std::uint16_t bitCount;
    };
    // 65536 x 65536 x 4 bytes is 2^34, far more than a 32-bit image size can hold. The most
    // negative height has no positive counterpart in 32 bits, so it cannot stand for a top-down
    // row count.
    const Case cases[] = {
        {"zero width", 0, 4, 32},
        {"negative width", -4, 4, 32},
        {"zero height", 4, 0, 32},
        {"most negative height", 4, std::numeric_limits<std::int32_t>::min(), 32},
        {"24 bits a pixel", 4, 4, 24},
        {"more bytes than a picture may have", 65536, 65536, 32},
        {"largest width and height", std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
         32},
    };
    // Taken before the cases: a refused creation must add no object.
    const std::size_t liveBefore = LiveObjectCount();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.note);
        BITMAPINFO info = DibInfo(test.width, test.height);
        info.bmiHeader.biBitCount = test.bitCount;
        EXPECT_EQ(CreateDIBitmap(m_dc, &info.bmiHeader, 0, nullptr, &info, DIB_RGB_COLORS), 0u);
    }
    BITMAPINFO info = DibInfo(2, 2);
    EXPECT_EQ(CreateDIBitmap(UnknownHandle, &info.bmiHeader, 0, nullptr, &info, DIB_RGB_COLORS), 0u);
    EXPECT_EQ(CreateDIBitmap(m_dc, nullptr, 0, nullptr, &info, DIB_RGB_COLORS), 0u);
    // CBM_INIT asks for initial bits, so a null source must be refused instead of ignored.
    EXPECT_EQ(CreateDIBitmap(m_dc, &info.bmiHeader, CBM_INIT, nullptr, &info, DIB_RGB_COLORS), 0u)
        << "initial bits asked for but missing";
    EXPECT_EQ(LiveObjectCount(), liveBefore);
}

TEST_F(BitmapLayerTest, CreateDIBitmapSetsBitsOnlyWhenAsked)
{
    // Bottom-up initial bits: the first cell in memory is the bottom-left pixel.
    const std::array<RGBQUAD, 4> initial = {RGBQUAD{1, 0, 0, 0}, RGBQUAD{2, 0, 0, 0}, RGBQUAD{3, 0, 0, 0},
                                            RGBQUAD{4, 0, 0, 0}};
    struct Case {
        const char* note;
        std::int32_t height;
        std::uint32_t init;
        std::array<std::uint8_t, 4> bluesTopRowFirst;
    };
    const Case cases[] = {
        {"without CBM_INIT the bits are ignored", 2, 0, {0, 0, 0, 0}},
        {"bottom-up initial bits", 2, CBM_INIT, {3, 4, 1, 2}},
        {"top-down initial bits", -2, CBM_INIT, {1, 2, 3, 4}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.note);
        BITMAPINFO info = DibInfo(2, test.height);
        const HBITMAP bitmap =
            Track(CreateDIBitmap(m_dc, &info.bmiHeader, test.init, initial.data(), &info, DIB_RGB_COLORS));
        const BitmapPixels pixels = PixelsOf(bitmap);
        // The stored height is positive even when the header asked for -2, top-down.
        ASSERT_EQ(pixels.width, 2);
        ASSERT_EQ(pixels.height, 2);
        for (std::size_t cell = 0; cell < 4; ++cell) {
            EXPECT_EQ(pixels.cells[cell], (RGBQUAD{test.bluesTopRowFirst[cell], 0, 0, 0})) << cell;
        }
    }
}

TEST_F(BitmapLayerTest, SelectedBitmapsOutliveTheirContextButNotDeletion)
{
    const HDC dc = CreateMemoryDC();
    // Neither the context nor the bitmap is tracked; the test frees both itself.
    const HBITMAP bitmap = CreateBitmap32(3, 2, RGBQUAD{9, 8, 7, 6});
    ASSERT_EQ(SelectObject(dc, bitmap), 0u);
    // Deleting a selected bitmap is refused and leaves its cells in place.
    EXPECT_EQ(DeleteObject(bitmap), 0) << "a selected bitmap is not deleted";
    EXPECT_EQ(PixelsOf(bitmap).cells.size(), 6u);

    // Deleting the context releases its bitmap. Afterwards the handle holds nothing and a second
    // DeleteDC answers 0.
    EXPECT_NE(DeleteDC(dc), 0);
    EXPECT_EQ(SelectedObject(dc), 0u);
    EXPECT_EQ(DeleteDC(dc), 0) << "already gone";
    ASSERT_EQ(PixelsOf(bitmap).cells.size(), 6u) << "the bitmap stays, unselected";
    // The last of the 3 x 2 cells still carries the fill colour given at creation.
    EXPECT_EQ(PixelsOf(bitmap).cells[5], (RGBQUAD{9, 8, 7, 6}));

    EXPECT_NE(DeleteObject(bitmap), 0);
    EXPECT_EQ(DeleteObject(bitmap), 0) << "already gone";
    // DeleteObject refuses a context handle, and PixelsOf of a deleted or non-bitmap handle gives
    // no cells.
    EXPECT_EQ(DeleteObject(m_dc), 0) << "contexts go with DeleteDC";
    EXPECT_TRUE(PixelsOf(bitmap).cells.empty());
    EXPECT_EQ(PixelsOf(m_dc).cells.size(), 0u);
}

TEST_F(BitmapLayerTest, CreateBitmap32NeedsAPositiveSize)
{
    const std::array<std::array<std::int32_t, 2>, 4> sizes = {{{0, 1}, {1, 0}, {-1, 5}, {5, -1}}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        EXPECT_EQ(CreateBitmap32(size[0], size[1], RGBQUAD{}), 0u);
    }
}

// Every call, made to fail once, fails as the platform would and then works again. Each
// probe cleans up after itself, so the live count shows that a failure leaks nothing.
TEST_F(BitmapLayerTest, InjectedFailuresAreOneShot)
{
    // Left unselected throughout, so the read, write and description probes can use it.
    const HBITMAP free = Track(CreateBitmap32(2, 2, RGBQUAD{}));
    BITMAPINFO info = DibInfo(2, 2);
    std::array<RGBQUAD, 4> bits{};
    BITMAP description{};

    struct Case {
        GdiCall call;
        std::function<bool()> succeeds;
    };
    const Case cases[] = {
        {GdiCall::GetObjectA, [&] { return GetObjectA(free, 24, &description) == 24; }},
        {GdiCall::CreateDIBitmap,
         [&] {
             // The probe deletes what it made even on success, so the live count returns to where
             // it was.
             const HBITMAP made = CreateDIBitmap(m_dc, &info.bmiHeader, 0, nullptr, &info, DIB_RGB_COLORS);
             DeleteObject(made);
             return made != 0;
         }},
        {GdiCall::GetDIBits, [&] { return GetDIBits(m_dc, free, 0, 2, bits.data(), &info, DIB_RGB_COLORS) == 2; }},
        {GdiCall::SetDIBits, [&] { return SetDIBits(m_dc, free, 0, 2, bits.data(), &info, DIB_RGB_COLORS) == 2; }},
        {GdiCall::SelectObject,
         [&] {
             // Selects into a context of its own and deletes that context, so free ends each probe
             // unselected.
             const HDC dc = CreateMemoryDC();
             SelectObject(dc, free);
             const bool selected = SelectedObject(dc) == free;
             DeleteDC(dc);
             return selected;
         }},
        {GdiCall::DeleteObject,
         [&] {
             const HBITMAP made = CreateBitmap32(1, 1, RGBQUAD{});
             const bool deleted = DeleteObject(made) != 0;
             // If the armed failure left the object alive, a second DeleteObject removes it so
             // that no object leaks.
             if (!deleted) {
                 DeleteObject(made);
             }
             return deleted;
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(CallName(test.call));
        const std::size_t liveBefore = LiveObjectCount();
        // Arms one failure. The first probe must fail and the identical second one succeed, so the
        // armed failure is used up by a single call.
        FailNextCall(test.call);
        EXPECT_FALSE(test.succeeds());
        EXPECT_TRUE(test.succeeds());
        EXPECT_EQ(LiveObjectCount(), liveBefore);
    }
}

TEST_F(BitmapLayerTest, LiveCountReturnsToItsStart)
{
    const std::size_t start = LiveObjectCount();
    // Fifty rounds, so any drift in the live count adds up and shows at the end.
    for (int round = 0; round < 50; ++round) {
        const HDC dc = CreateMemoryDC();
        const HBITMAP first = CreateBitmap32(4, 4, RGBQUAD{});
        BITMAPINFO info = DibInfo(4, -4);
        const HBITMAP second = CreateDIBitmap(dc, &info.bmiHeader, 0, nullptr, &info, DIB_RGB_COLORS);
        // The three new objects are the context and both bitmaps.
        EXPECT_EQ(LiveObjectCount(), start + 3);
        SelectObject(dc, first);
        // The second selection returns first, which frees it for deletion. Second stays held, so
        // deleting it is refused until DeleteDC has released it.
        EXPECT_EQ(SelectObject(dc, second), first);
        EXPECT_NE(DeleteObject(first), 0);
        EXPECT_EQ(DeleteObject(second), 0);
        EXPECT_NE(DeleteDC(dc), 0);
        EXPECT_NE(DeleteObject(second), 0);
    }
    EXPECT_EQ(LiveObjectCount(), start);
}

TEST(TickCount, TestClockReadingsWrapLikeTheRealCount)
{
    // The test clock hands out its readings in order. Once they run out, the last reading repeats.
    const ScopedTestClock clock({4294967290u, 10u});
    const std::uint32_t start = GetTickCount();
    const std::uint32_t end = GetTickCount();
    EXPECT_EQ(start, 4294967290u);
    EXPECT_EQ(end, 10u);
    EXPECT_EQ(GetTickCount(), 10u) << "the last reading repeats";
    EXPECT_EQ(clock.ReadingsTaken(), 3u);
    // How a caller measures: the difference, kept in signed 32 bits, wraps back to 16.
    EXPECT_EQ(static_cast<std::int32_t>(end - start), 16);
}

TEST(TickCount, InnerTestClockHandsBackToTheOuterOne)
{
    const ScopedTestClock outer({1u, 2u});
    EXPECT_EQ(GetTickCount(), 1u);
    {
        const ScopedTestClock inner({7u});
        EXPECT_EQ(GetTickCount(), 7u);
        // A clock with no readings answers 0. Each nested clock takes over from the one outside it
        // until it is destroyed.
        const ScopedTestClock empty({});
        EXPECT_EQ(GetTickCount(), 0u);
        EXPECT_EQ(inner.ReadingsTaken(), 1u);
        EXPECT_EQ(empty.ReadingsTaken(), 1u);
    }
    EXPECT_EQ(GetTickCount(), 2u);
    // The outer clock did not advance while inner clocks were active, so its second reading comes
    // only after they end.
    EXPECT_EQ(outer.ReadingsTaken(), 2u) << "each clock counts its own readings";
}

TEST(BlockCopy, MovesOverlappingBytesAndAcceptsEmptyMoves)
{
    std::array<char, 8> bytes = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // Moving "abcde" two places right gives "ababcdeh". Each byte is read before the overlapping
    // write replaces it.
    RtlMoveMemory(bytes.data() + 2, bytes.data(), 5);
    EXPECT_EQ(std::string(bytes.data(), bytes.size()), "ababcdeh");
    // Moving five bytes left from index 3 copies "bcdeh" to the front, and "deh" stays behind.
    RtlMoveMemory(bytes.data(), bytes.data() + 3, 5);
    EXPECT_EQ(std::string(bytes.data(), bytes.size()), "bcdehdeh");
    // A move of zero bytes must accept null pointers without touching memory.
    RtlMoveMemory(nullptr, nullptr, 0);
}

TEST(TextServices, StrPutsABlankOrMinusBeforeTheDigits)
{
    struct Case {
        std::int32_t value;
        std::u16string expected;
    };
    // Non-negative values get a leading blank and negative ones a minus sign. The most negative
    // value shows that its digits come out without overflowing on negation.
    const Case cases[] = {
        {0, u" 0"},
        {16, u" 16"},
        {-1, u"-1"},
        {1000000, u" 1000000"},
        {std::numeric_limits<std::int32_t>::max(), u" 2147483647"},
        {std::numeric_limits<std::int32_t>::min(), u"-2147483648"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.value);
        EXPECT_EQ(Str(test.value), test.expected);
    }
    // The 16-bit overload follows the same blank-or-minus rule.
    const std::pair<std::int16_t, std::u16string> shortCases[] = {
        {std::int16_t{1}, u" 1"}, {std::int16_t{32767}, u" 32767"}, {std::int16_t{-32768}, u"-32768"}};
    for (const auto& [value, expected] : shortCases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Str(value), expected);
    }
}

TEST(TextServices, TrimAndRight)
{
    struct TrimCase {
        std::u16string text;
        std::u16string expected;
    };
    // Only U+0020 is trimmed; ideographic spaces and tabs stay.
    const TrimCase trimCases[] = {
        {u" 1", u"1"},
        {u"  a b  ", u"a b"},
        {u"", u""},
        {u"   ", u""},
        {u"\u3000x\u3000", u"\u3000x\u3000"}, // only the ordinary blank is trimmed
        {u"\tx", u"\tx"},
    };
    for (const TrimCase& test : trimCases) {
        EXPECT_EQ(Trim(test.text), test.expected);
    }

    struct RightCase {
        std::u16string text;
        std::size_t length;
        std::u16string expected;
    };
    // A length past the end returns the whole text, and a length of 0 returns an empty string.
    const RightCase rightCases[] = {
        {u"C:\\Samples\\", 1, u"\\"}, {u"abc", 2, u"bc"}, {u"abc", 3, u"abc"},
        {u"abc", 10, u"abc"},         {u"abc", 0, u""},   {u"", 1, u""},
    };
    for (const RightCase& test : rightCases) {
        EXPECT_EQ(Right(test.text, test.length), test.expected);
    }
}

TEST(TextServices, TextToInt32AcceptsOnlyOnePlainWholeNumber)
{
    struct Case {
        std::u16string text;
        std::optional<std::int32_t> expected;
    };
    // Both ASCII and full-width digits and signs are accepted, even mixed, as in -255. Ordinary
    // and ideographic blanks may surround the number. Leading zeros do not count toward overflow,
    // so the 24-digit text still gives the largest value.
    const Case cases[] = {
        {u"127", 127},
        {u"0", 0},
        {u"-0", 0},
        {u"+5", 5},
        {u"-1", -1},
        {u"300", 300},
        {u"007", 7},
        {u"  42  ", 42},
        {u"2147483647", std::numeric_limits<std::int32_t>::max()},
        {u"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {u"000000000000002147483647", std::numeric_limits<std::int32_t>::max()},
        // As a Japanese keyboard types them, also mixed with ASCII.
        {u"\uFF11\uFF12\uFF17", 127},
        {u"\uFF0D\uFF11", -1},
        {u"\uFF0B9", 9},
        {u"\uFF10\uFF19", 9},
        {u"-\uFF12\uFF155", -255},
        {u"\u3000300\u3000", 300},
        {u" \u3000 8\u3000 ", 8},
        // Not a number.
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"\u3000", std::nullopt},
        {u"abc", std::nullopt},
        {u"12a", std::nullopt},
        {u"2147483648", std::nullopt},
        {u"-2147483649", std::nullopt},
        {u"99999999999999999999999", std::nullopt},
        {u"1 2", std::nullopt},
        {u"+-1", std::nullopt},
        {u"-", std::nullopt},
        {u"\uFF0D", std::nullopt},
        {u"- 1", std::nullopt},
        {u"1.0", std::nullopt},
        {u"1e3", std::nullopt},
        {u"\t1", std::nullopt},
        {u"1\n", std::nullopt},
        {u"\u22121", std::nullopt}, // the mathematical minus sign is not a keyboard's
        {u"\u0661", std::nullopt},  // nor are digits of other scripts
        {u"\uFF0F", std::nullopt},  // the neighbours of the full-width digits
        {u"\uFF1A", std::nullopt},
    };
    for (const Case& test : cases) {
        // Quotes the input so non-ASCII cases read clearly in a failure.
        SCOPED_TRACE(QuotedText(test.text));
        EXPECT_EQ(TextToInt32(test.text), test.expected);
    }
}

TEST(TextServices, SingleToInt32RoundsHalvesToEvenAndSaturates)
{
    struct Case {
        float value;
        std::int32_t expected;
    };
    constexpr std::int32_t Largest = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t Smallest = std::numeric_limits<std::int32_t>::min();
    // Exact halves go to the even neighbour on both sides, so -0.5 gives 0. Values just either
    // side of 2.5 round to the nearer whole number.
    const Case cases[] = {
        {2.5f, 2},
        {3.5f, 4},
        {-2.5f, -2},
        {-3.5f, -4},
        {0.5f, 0},
        {1.5f, 2},
        {-0.5f, 0},
        {2.4999998f, 2},
        {2.5000002f, 3},
        {-2.5000002f, -3},
        {3840.0f, 3840},
        {15.0f, 15},
        {16.666666f, 17},
        {8388609.0f, 8388609},       // above 2^23 every float is whole
        {2147483520.0f, 2147483520}, // the largest float below 2^31
        {2147483648.0f, Largest},
        {1e30f, Largest},
        {std::numeric_limits<float>::infinity(), Largest},
        {-2147483648.0f, Smallest},
        {-1e30f, Smallest},
        {-std::numeric_limits<float>::infinity(), Smallest},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.value);
        EXPECT_EQ(SingleToInt32(test.value), test.expected);
    }
}

} // namespace
