// The file header (14 bytes), the info header (40), then the pixel rows from the bottom up.
#include "pictures/BmpEncoder.h"

#include "pixels/BgrCells.h"

#include <QtEndian>

#include <bit>
#include <cstring>
#include <new>

namespace pictures {

static_assert(std::endian::native == std::endian::little,
              "QImage::Format_RGB32 keeps blue, green, red, alpha in memory, as a cell does, only on "
              "little-endian machines");

std::optional<std::uint64_t> BmpFileBytes(std::int32_t width, std::int32_t height)
{
    // A negative height would mean top-down rows in a BMP header, and this writer writes only
    // bottom-up ones, so negative sizes are refused along with negative widths.
    if (width < 0 || height < 0)
        return std::nullopt;
    // The product is taken in 64 bits, so a large width times height cannot wrap before the 32-bit
    // check below.
    const std::uint64_t fileBytes = BmpHeadersBytes + std::uint64_t{BmpRowBytes(static_cast<std::size_t>(width))} *
                                                          static_cast<std::uint64_t>(height);
    if (fileBytes > 0xFFFFFFFFu)
        return std::nullopt; // sizes in the headers are 32-bit
    return fileBytes;
}

void PutBmpHeaders(std::int32_t width, std::int32_t height, std::int32_t dotsPerMeterX, std::int32_t dotsPerMeterY,
                   std::uint8_t* out)
{
    const std::uint64_t fileBytes = BmpFileBytes(width, height).value_or(0);
    // The zeroed fields left untouched below stay 0: the reserved words, the compression
    // (uncompressed) and the colour counts.
    std::memset(out, 0, BmpHeadersBytes);
    out[0] = 'B';
    out[1] = 'M';
    qToLittleEndian(static_cast<quint32>(fileBytes), out + 2);
    qToLittleEndian(static_cast<quint32>(BmpHeadersBytes), out + 10); // where the pixels start
    qToLittleEndian(quint32{40}, out + 14);                           // info header size
    qToLittleEndian(static_cast<quint32>(width), out + 18);
    qToLittleEndian(static_cast<quint32>(height), out + 22); // positive: bottom-up rows
    qToLittleEndian(quint16{1}, out + 26);                   // planes
    qToLittleEndian(quint16{24}, out + 28);                  // bits per pixel; compression 0
    qToLittleEndian(static_cast<quint32>(fileBytes - BmpHeadersBytes), out + 34);
    qToLittleEndian(static_cast<quint32>(dotsPerMeterX), out + 38);
    qToLittleEndian(static_cast<quint32>(dotsPerMeterY), out + 42);
}

// `cells` holds `rows` rows of `width` cells, top row first, and `out` must have room for rows
// times BmpRowBytes(width) bytes.
void PutBmpRows(const pixels::PixelQuad* cells, std::size_t width, std::size_t rows, std::uint8_t* out)
{
    const std::size_t rowBytes = BmpRowBytes(width);
    for (std::size_t y = 0; y < rows; ++y) {
        // The first row in memory goes last in the file: with 3 rows, y = 0 lands at 2 * rowBytes.
        std::uint8_t* row = out + (rows - 1 - y) * rowBytes;
        pixels::CellsToBgr(cells + y * width, width, row);
        // The bytes past the row's width * 3 colour bytes are zeroed so that the row fills its
        // full BmpRowBytes length.
        std::memset(row + width * 3, 0, rowBytes - width * 3);
    }
}

} // namespace pictures
