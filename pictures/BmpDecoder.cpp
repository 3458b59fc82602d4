// The headers are read at their fixed offsets (the pixels' offset at 10, the info header's size
// at 14, width and height at 18 and 22, planes at 26, bits per pixel at 28, compression at 30),
// then every row is spread into cells, from the bottom up, or from the top down where the height
// is negative, as the format allows for bitmaps without compression.
#include "pictures/BmpDecoder.h"

#include "pixels/BgrCells.h"

#include <QtEndian>

#include <bit>
#include <cstdint>

namespace pictures {

static_assert(std::endian::native == std::endian::little,
              "QImage::Format_RGB32 keeps blue, green, red, alpha in memory, as a cell does, only on "
              "little-endian machines");

std::optional<QImage> DecodeCommonBmp(std::span<const uchar> file)
{
    constexpr std::size_t headersBytes = 14 + 40;
    if (file.size() < headersBytes || file[0] != 'B' || file[1] != 'M')
        return std::nullopt;
    const auto dataOffset = qFromLittleEndian<quint32>(file.data() + 10);
    const auto infoHeaderBytes = qFromLittleEndian<quint32>(file.data() + 14);
    const auto width = qFromLittleEndian<qint32>(file.data() + 18);
    const auto height = qFromLittleEndian<qint32>(file.data() + 22);
    const auto planes = qFromLittleEndian<quint16>(file.data() + 26);
    const auto bitsPerPixel = qFromLittleEndian<quint16>(file.data() + 28);
    const auto compression = qFromLittleEndian<quint32>(file.data() + 30);
    // Qt reads no bitmap wider or higher than 16384, and neither does this.
    constexpr qint32 largestSide = 16384;
    if (infoHeaderBytes != 40 || planes != 1 || bitsPerPixel != 24 || compression != 0 || width <= 0 ||
        width > largestSide || height == 0 || height < -largestSide || height > largestSide ||
        dataOffset < headersBytes)
        return std::nullopt;
    const bool topDown = height < 0;
    const auto rows = static_cast<std::size_t>(topDown ? -height : height);
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    if (file.size() < dataOffset || (file.size() - dataOffset) / rowBytes < rows)
        return std::nullopt;

    QImage picture(width, static_cast<int>(rows), QImage::Format_RGB32);
    if (picture.isNull())
        return std::nullopt;
    for (std::size_t y = 0; y < rows; ++y) {
        const uchar* source = file.data() + dataOffset + y * rowBytes;
        auto* cells =
            reinterpret_cast<pixels::PixelQuad*>(picture.scanLine(static_cast<int>(topDown ? y : rows - 1 - y)));
        pixels::BgrToCells(source, static_cast<std::size_t>(width), cells);
    }
    return picture;
}

} // namespace pictures
