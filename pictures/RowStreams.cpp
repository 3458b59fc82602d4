// The choice of a row reader for a file: Qt's reader names the format and reads the header from
// the file's first piece, exactly as the whole-picture reader does from the whole file, so that
// the rows take only files whose header it would take, and whose picture it would not turn.
#include "pictures/RowStreams.h"

#include "pictures/PictureReader.h"
#include "pictures/RowReaders.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>

#include <cstdlib>

namespace pictures {

RowsHeader PlainHeader(std::int32_t width, std::int32_t height)
{
    // A new QImage's resolution follows the screen (or Qt's default without one), as the
    // whole-picture reader's pictures do where their file names none.
    const QImage blank(1, 1, QImage::Format_RGB32);
    return RowsHeader{width, height, false, blank.dotsPerMeterX(), blank.dotsPerMeterY(), {}};
}

tl::unexpected<Failure> LeftToWholePicture()
{
    return Fail(FailureKind::WholePicture, QStringLiteral("the picture is read whole"));
}

Expected<std::size_t> RowsAsked(std::size_t cells, std::int32_t width, std::int64_t rowsLeft)
{
    const auto rowCells = static_cast<std::size_t>(width);
    if (rowCells == 0 || cells % rowCells != 0 || cells / rowCells > static_cast<std::size_t>(rowsLeft))
        return Fail(FailureKind::Usage, QStringLiteral("%1 cells asked of a picture %2 wide with %3 rows left")
                                            .arg(cells)
                                            .arg(width)
                                            .arg(rowsLeft));
    return cells / rowCells;
}

std::optional<QImage> ReadAllRows(RowReader& reader)
{
    const RowsHeader& header = reader.Header();
    QImage picture(header.width, header.height, header.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (picture.isNull())
        return std::nullopt;
    // 32-bit rows follow each other without padding.
    const std::span cells(reinterpret_cast<pixels::PixelQuad*>(picture.bits()),
                          static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height));
    if (!reader.Read(cells) || !reader.Finish())
        return std::nullopt;
    picture.setDotsPerMeterX(header.dotsPerMeterX);
    picture.setDotsPerMeterY(header.dotsPerMeterY);
    if (!header.iccProfile.isEmpty())
        picture.setColorSpace(QColorSpace::fromIccProfile(header.iccProfile));
    return picture;
}

Expected<std::unique_ptr<RowReader>> OpenRows(const QString& path, bool upright)
{
    if (path == StandardStream)
        return LeftToWholePicture();
    OpenedSource opened = TRY(OpenSource(path));
    // Streams are read whole; so are files that claim no size (such as /proc files).
    if (!S_ISREG(opened.status.st_mode) || opened.status.st_size == 0)
        return LeftToWholePicture();
    auto source = std::make_unique<FileSource>(std::move(opened));
    const std::span<const std::uint8_t> first = TRY(source->Bytes(0, ByteSource::PieceBytes));
    QByteArray head(reinterpret_cast<const char*>(first.data()), static_cast<qsizetype>(first.size()));
    QBuffer headBuffer(&head);
    headBuffer.open(QIODevice::ReadOnly);
    QImageReader reader(&headBuffer);
    const QByteArray format = reader.format();
    Expected<std::unique_ptr<RowReader>> (*open)(std::unique_ptr<ByteSource>) = nullptr;
    if (format == "png")
        open = OpenPngRows;
    else if (format == "jpeg")
        open = OpenJpegRows;
    else if (format == "bmp")
        open = OpenBmpRows;
    else if (format == "ppm" || format == "pgm")
        open = OpenPnmRows;
    // A header Qt cannot read in the first piece (damaged, or longer than the piece) and a
    // picture to be turned upright are the whole-picture reader's.
    const QSize size = reader.size();
    if (!open || !size.isValid() || (upright && reader.transformation() != QImageIOHandler::TransformationNone))
        return LeftToWholePicture();
    std::unique_ptr<RowReader> rows = TRY(open(std::move(source)));
    if (rows->Header().width != size.width() || rows->Header().height != std::abs(size.height()))
        return LeftToWholePicture();
    return rows;
}

} // namespace pictures
