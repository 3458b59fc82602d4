// The layout Qt's PPM writer uses, byte for byte: no comment in the header, the width and height on
// one line, and the samples straight after the last newline.
#include "pictures/PnmEncoder.h"

#include <new>

namespace pictures {

QByteArray PpmHeader(std::int32_t width, std::int32_t height)
{
    return "P6\n" + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n255\n";
}

void PutPpmRows(const pixels::PixelQuad* cells, std::size_t width, std::size_t rows, std::uint8_t* out)
{
    const std::size_t count = width * rows;
    for (std::size_t i = 0; i < count; ++i, out += 3) {
        out[0] = cells[i].Red;
        out[1] = cells[i].Green;
        out[2] = cells[i].Blue;
    }
}

std::optional<QByteArray> EncodePpm(const QImage& picture)
{
    const QImage cells = picture.convertToFormat(QImage::Format_RGB32);
    if (cells.isNull())
        return std::nullopt;
    const QByteArray header = PpmHeader(cells.width(), cells.height());
    const auto width = static_cast<std::size_t>(cells.width());
    const auto height = static_cast<std::size_t>(cells.height());
    QByteArray file;
    try {
        file = QByteArray(header.size() + static_cast<qsizetype>(3 * width * height), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    std::copy(header.begin(), header.end(), file.begin());
    PutPpmRows(reinterpret_cast<const pixels::PixelQuad*>(cells.constBits()), width, height,
               reinterpret_cast<std::uint8_t*>(file.data()) + header.size());
    return file;
}

} // namespace pictures
