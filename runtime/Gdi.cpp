// The bitmap layer's handle table: bitmaps keep their cells top row first (as the forms
// layer paints them), and device-independent transfers convert to and from the caller's
// scan-line order. Every refusal mirrors the platform's: a null handle or 0, nothing changed.
#include "runtime/Gdi.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

namespace runtime {
namespace {

struct Bitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<RGBQUAD> cells; // top row first, `width` cells a row
    HDC selectedInto = 0;
};

struct DeviceContext {
    HBITMAP selected = 0;
};

constexpr std::size_t GdiCallCount = static_cast<std::size_t>(GdiCall::DeleteObject) + 1;

struct ObjectTable {
    std::unordered_map<HGDIOBJ, Bitmap> bitmaps;
    std::unordered_map<HGDIOBJ, DeviceContext> contexts;
    HGDIOBJ lastHandle = 0;
    std::array<bool, GdiCallCount> failNext{};
};

ObjectTable& Table()
{
    static ObjectTable table;
    return table;
}

// The platform keeps one picture's bits below 2 GiB; the same cap keeps a bogus size from
// reaching the allocator at all.
constexpr std::uint64_t MaximumImageBytes = std::numeric_limits<std::int32_t>::max();

bool ConsumeFailure(GdiCall call)
{
    bool& pending = Table().failNext[static_cast<std::size_t>(call)];
    const bool fails = pending;
    pending = false;
    return fails;
}

HGDIOBJ NewHandle()
{
    ObjectTable& table = Table();
    // Unsigned, so the counter wraps instead of overflowing; 0 and live handles are skipped.
    do {
        ++table.lastHandle;
    } while (table.lastHandle == 0 || table.bitmaps.contains(table.lastHandle) ||
             table.contexts.contains(table.lastHandle));
    return table.lastHandle;
}

Bitmap* FindBitmap(HGDIOBJ handle)
{
    auto found = Table().bitmaps.find(handle);
    return found == Table().bitmaps.end() ? nullptr : &found->second;
}

DeviceContext* FindContext(HDC handle)
{
    auto found = Table().contexts.find(handle);
    return found == Table().contexts.end() ? nullptr : &found->second;
}

HBITMAP NewBitmap(std::int32_t width, std::int32_t height, RGBQUAD fill)
{
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const std::uint64_t cellCount = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (cellCount > MaximumImageBytes / sizeof(RGBQUAD)) {
        return 0;
    }
    Bitmap bitmap{width, height, {}, 0};
    try {
        bitmap.cells.assign(static_cast<std::size_t>(cellCount), fill);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const HBITMAP handle = NewHandle();
    Table().bitmaps.emplace(handle, std::move(bitmap));
    return handle;
}

// Only the layout the transfer uses: 32 bits a pixel, uncompressed, one plane.
bool IsSupportedFormat(const BITMAPINFOHEADER& header)
{
    return header.biSize >= sizeof(BITMAPINFOHEADER) && header.biPlanes == 1 && header.biBitCount == 32 &&
           header.biCompression == BI_RGB;
}

std::uint32_t Magnitude(std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    return value < 0 ? 0u - bits : bits;
}

// The part of a device-independent transfer that GetDIBits, SetDIBits and CreateDIBitmap's
// initial bits share: which bitmap, which of its rows, in which order.
struct ScanLinePlan {
    Bitmap* bitmap = nullptr;
    std::uint32_t startScan = 0;
    std::uint32_t lineCount = 0;
    bool bottomUp = true;
};

// Scan line s of the caller's buffer is picture row s counted from the bottom (positive
// biHeight) or from the top (negative biHeight). The buffer holds up to `scanLines` lines of
// the bitmap's width from `startScan` on; lines past the bitmap's height are clipped.
std::optional<ScanLinePlan> PlanScanLines(HDC dc, HBITMAP handle, std::uint32_t startScan, std::uint32_t scanLines,
                                          const void* bits, const BITMAPINFO* info, std::uint32_t usage)
{
    Bitmap* bitmap = FindBitmap(handle);
    if (FindContext(dc) == nullptr || bitmap == nullptr || bits == nullptr || info == nullptr ||
        usage != DIB_RGB_COLORS) {
        return std::nullopt;
    }
    const BITMAPINFOHEADER& header = info->bmiHeader;
    // The documented rule: a bitmap selected into a device context cannot be read or written.
    // A header that describes another size would make the caller's buffer the wrong length.
    const auto height = static_cast<std::uint32_t>(bitmap->height);
    if (bitmap->selectedInto != 0 || !IsSupportedFormat(header) || header.biWidth != bitmap->width ||
        Magnitude(header.biHeight) != height || startScan >= height) {
        return std::nullopt;
    }
    return ScanLinePlan{bitmap, startScan, std::min(scanLines, height - startScan), header.biHeight > 0};
}

// Calls copyLine(buffer line's byte offset, bitmap row, line bytes) for each planned line.
template <typename CopyLine>
int ForEachScanLine(const ScanLinePlan& plan, CopyLine copyLine)
{
    const auto width = static_cast<std::size_t>(plan.bitmap->width);
    const auto height = static_cast<std::uint32_t>(plan.bitmap->height);
    const std::size_t lineBytes = width * sizeof(RGBQUAD);
    for (std::uint32_t line = 0; line < plan.lineCount; ++line) {
        const std::uint32_t scan = plan.startScan + line;
        const std::uint32_t row = plan.bottomUp ? height - 1 - scan : scan;
        copyLine(static_cast<std::size_t>(line) * lineBytes,
                 plan.bitmap->cells.data() + static_cast<std::size_t>(row) * width, lineBytes);
    }
    return static_cast<int>(plan.lineCount);
}

int CopyIntoBitmap(HDC dc, HBITMAP bitmap, std::uint32_t startScan, std::uint32_t scanLines, const void* bits,
                   const BITMAPINFO* info, std::uint32_t usage)
{
    const std::optional<ScanLinePlan> plan = PlanScanLines(dc, bitmap, startScan, scanLines, bits, info, usage);
    if (!plan) {
        return 0;
    }
    const auto* source = static_cast<const std::byte*>(bits);
    return ForEachScanLine(*plan, [source](std::size_t offset, RGBQUAD* row, std::size_t lineBytes) {
        std::memcpy(row, source + offset, lineBytes);
    });
}

} // namespace

int GetObjectA(HGDIOBJ object, int bufferSize, void* buffer)
{
    if (ConsumeFailure(GdiCall::GetObjectA)) {
        return 0;
    }
    const Bitmap* bitmap = FindBitmap(object);
    if (bitmap == nullptr || buffer == nullptr || bufferSize < static_cast<int>(sizeof(BITMAP))) {
        return 0;
    }
    BITMAP description{};
    description.bmWidth = bitmap->width;
    description.bmHeight = bitmap->height;
    // Cannot overflow: NewBitmap keeps every row below 2 GiB.
    description.bmWidthBytes = bitmap->width * static_cast<std::int32_t>(sizeof(RGBQUAD));
    description.bmPlanes = 1;
    description.bmBitsPixel = 32;
    std::memcpy(buffer, &description, sizeof description);
    return static_cast<int>(sizeof description);
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, std::uint32_t init, const void* initBits,
                       const BITMAPINFO* info, std::uint32_t usage)
{
    if (ConsumeFailure(GdiCall::CreateDIBitmap) || FindContext(dc) == nullptr || header == nullptr ||
        !IsSupportedFormat(*header) || header->biHeight == 0) {
        return 0;
    }
    const std::uint32_t height = Magnitude(header->biHeight);
    if (height > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        return 0;
    }
    const HBITMAP bitmap = NewBitmap(header->biWidth, static_cast<std::int32_t>(height), RGBQUAD{});
    if (bitmap == 0 || (init & CBM_INIT) == 0) {
        return bitmap;
    }
    // The initial bits arrive as SetDIBits' do and may be refused the same way; then there is no bitmap.
    if (CopyIntoBitmap(dc, bitmap, 0, height, initBits, info, usage) == 0) {
        Table().bitmaps.erase(bitmap);
        return 0;
    }
    return bitmap;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    if (ConsumeFailure(GdiCall::SelectObject)) {
        return 0;
    }
    DeviceContext* context = FindContext(dc);
    Bitmap* bitmap = FindBitmap(object);
    if (context == nullptr || bitmap == nullptr || (bitmap->selectedInto != 0 && bitmap->selectedInto != dc)) {
        return 0;
    }
    const HBITMAP replaced = context->selected;
    if (Bitmap* previous = FindBitmap(replaced)) {
        previous->selectedInto = 0;
    }
    context->selected = object;
    bitmap->selectedInto = dc;
    return replaced;
}

int GetDIBits(HDC dc, HBITMAP bitmap, std::uint32_t startScan, std::uint32_t scanLines, void* bits, BITMAPINFO* info,
              std::uint32_t usage)
{
    if (ConsumeFailure(GdiCall::GetDIBits)) {
        return 0;
    }
    const std::optional<ScanLinePlan> plan = PlanScanLines(dc, bitmap, startScan, scanLines, bits, info, usage);
    if (!plan) {
        return 0;
    }
    auto* destination = static_cast<std::byte*>(bits);
    return ForEachScanLine(*plan, [destination](std::size_t offset, const RGBQUAD* row, std::size_t lineBytes) {
        std::memcpy(destination + offset, row, lineBytes);
    });
}

int SetDIBits(HDC dc, HBITMAP bitmap, std::uint32_t startScan, std::uint32_t scanLines, const void* bits,
              const BITMAPINFO* info, std::uint32_t usage)
{
    if (ConsumeFailure(GdiCall::SetDIBits)) {
        return 0;
    }
    return CopyIntoBitmap(dc, bitmap, startScan, scanLines, bits, info, usage);
}

int DeleteObject(HGDIOBJ object)
{
    if (ConsumeFailure(GdiCall::DeleteObject)) {
        return 0;
    }
    const Bitmap* bitmap = FindBitmap(object);
    // As on the platform, a bitmap still selected into a device context is not deleted.
    if (bitmap == nullptr || bitmap->selectedInto != 0) {
        return 0;
    }
    Table().bitmaps.erase(object);
    return 1;
}

HDC CreateMemoryDC()
{
    const HDC handle = NewHandle();
    Table().contexts.emplace(handle, DeviceContext{});
    return handle;
}

int DeleteDC(HDC dc)
{
    const DeviceContext* context = FindContext(dc);
    if (context == nullptr) {
        return 0;
    }
    if (Bitmap* selected = FindBitmap(context->selected)) {
        selected->selectedInto = 0;
    }
    Table().contexts.erase(dc);
    return 1;
}

HBITMAP CreateBitmap32(std::int32_t width, std::int32_t height, RGBQUAD fill)
{
    return NewBitmap(width, height, fill);
}

BitmapPixels PixelsOf(HBITMAP bitmap)
{
    Bitmap* found = FindBitmap(bitmap);
    if (found == nullptr) {
        return {};
    }
    return {found->width, found->height, std::span<RGBQUAD>(found->cells)};
}

HGDIOBJ SelectedObject(HDC dc)
{
    const DeviceContext* context = FindContext(dc);
    return context == nullptr ? 0 : context->selected;
}

std::size_t LiveObjectCount()
{
    return Table().bitmaps.size() + Table().contexts.size();
}

void FailNextCall(GdiCall call)
{
    Table().failNext[static_cast<std::size_t>(call)] = true;
}

} // namespace runtime
