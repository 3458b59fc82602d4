// The choice of a row reader for a file: Qt's reader names the format and reads the header from
// the file's first piece, exactly as the whole-picture reader does from the whole file, so that
// the rows take only files whose header it would take, and whose picture it would not turn.
#include "pictures/RowStreams.h"

#include "pictures/PictureReader.h"
#include "pictures/RowReaders.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>

#include <cstdlib>

#include <sys/stat.h>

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

namespace {

// A file's rows, which the row reader leaves to the whole-picture reader only when the file is
// still the one opened: a file changed meanwhile, whatever its bytes now look like, is refused.
class FileRows final : public RowReader {
public:
    FileRows(std::unique_ptr<RowReader> rows, const ByteSource& file) : m_rows(std::move(rows)), m_file(file)
    {
        m_header = m_rows->Header();
    }

    Expected<> Read(std::span<pixels::PixelQuad> cells) override { return Checked(m_rows->Read(cells)); }
    Expected<> Finish() override { return Checked(m_rows->Finish()); }

private:
    Expected<> Checked(Expected<> outcome) const
    {
        if (!outcome && outcome.error().kind == FailureKind::WholePicture)
            TRY(m_file.Unchanged());
        return outcome;
    }

    std::unique_ptr<RowReader> m_rows;
    const ByteSource& m_file; // owned by m_rows
};

} // namespace

Expected<std::unique_ptr<RowReader>> OpenRows(const QString& path, bool upright)
{
    // A FIFO or a device is the whole-picture reader's to open: its bytes can be read only once.
    struct stat status { };
    if (path == StandardStream || (::stat(QFile::encodeName(path).constData(), &status) == 0 &&
                                   !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)))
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
    QSize size = reader.size();
    // Qt's reader gives a top-down bitmap's negative height as it stands.
    if (format == "bmp")
        size.setHeight(std::abs(size.height()));
    if (!open || !size.isValid() || (upright && reader.transformation() != QImageIOHandler::TransformationNone))
        return LeftToWholePicture();
    const ByteSource& file = *source;
    std::unique_ptr<RowReader> rows = TRY(open(std::move(source)));
    if (rows->Header().width != size.width() || rows->Header().height != size.height())
        return LeftToWholePicture();
    return std::make_unique<FileRows>(std::move(rows), file);
}

} // namespace pictures
