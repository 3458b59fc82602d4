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
namespace {

constexpr qsizetype HeadersBytes = 14 + 40;

void PutLittleEndian32(char* at, quint32 value)
{
    qToLittleEndian(value, at);
}

} // namespace

std::optional<QByteArray> EncodeBmp(const QImage& picture)
{
    const QImage cells = picture.convertToFormat(QImage::Format_RGB32);
    if (cells.isNull())
        return std::nullopt;
    const auto width = static_cast<qsizetype>(cells.width());
    const auto height = static_cast<qsizetype>(cells.height());
    const qsizetype rowBytes = (width * 3 + 3) / 4 * 4;
    const qsizetype fileBytes = HeadersBytes + rowBytes * height;
    if (fileBytes > qsizetype{0xFFFFFFFF})
        return std::nullopt; // sizes in the headers are 32-bit
    QByteArray file;
    try {
        file = QByteArray(fileBytes, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    char* out = file.data();
    std::memset(out, 0, HeadersBytes);
    out[0] = 'B';
    out[1] = 'M';
    PutLittleEndian32(out + 2, static_cast<quint32>(fileBytes));
    PutLittleEndian32(out + 10, static_cast<quint32>(HeadersBytes)); // where the pixels start
    PutLittleEndian32(out + 14, 40);                                 // info header size
    PutLittleEndian32(out + 18, static_cast<quint32>(width));
    PutLittleEndian32(out + 22, static_cast<quint32>(height)); // positive: bottom-up rows
    qToLittleEndian(quint16{1}, out + 26);                     // planes
    qToLittleEndian(quint16{24}, out + 28);                    // bits per pixel; compression 0
    PutLittleEndian32(out + 34, static_cast<quint32>(rowBytes * height));
    PutLittleEndian32(out + 38, static_cast<quint32>(cells.dotsPerMeterX()));
    PutLittleEndian32(out + 42, static_cast<quint32>(cells.dotsPerMeterY()));

    for (qsizetype y = 0; y < height; ++y) {
        const uchar* source = cells.constScanLine(static_cast<int>(height - 1 - y));
        auto* row = reinterpret_cast<uchar*>(out + HeadersBytes + y * rowBytes);
        pixels::CellsToBgr(reinterpret_cast<const pixels::PixelQuad*>(source), static_cast<std::size_t>(width), row);
        std::memset(row + width * 3, 0, static_cast<std::size_t>(rowBytes - width * 3));
    }
    return file;
}

} // namespace pictures
