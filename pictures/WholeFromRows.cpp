// The whole picture from a row reader, for the whole-picture decoders: the one part of the rows
// that needs Qt's image library.
#include "pictures/PictureCells.h"
#include "pictures/RowReaders.h"

#include <QColorSpace>

namespace pictures {

std::optional<QImage> ReadAllRows(RowReader& reader)
{
    const RowsHeader& header = reader.Header();
    QImage picture(header.width, header.height, header.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (picture.isNull())
        return std::nullopt;
    if (!reader.Read(Cells(picture)) || !reader.Finish())
        return std::nullopt;
    // Where the file names no resolution, the picture keeps a new QImage's.
    if (header.dotsPerMeterX != 0 || header.dotsPerMeterY != 0) {
        picture.setDotsPerMeterX(header.dotsPerMeterX);
        picture.setDotsPerMeterY(header.dotsPerMeterY);
    }
    if (!header.iccProfile.isEmpty())
        picture.setColorSpace(QColorSpace::fromIccProfile(header.iccProfile));
    return picture;
}

} // namespace pictures
