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

} // namespace pictures
