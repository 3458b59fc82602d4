// The choice of a row reader for a file, by its signature; and what the row readers share.
#include "pictures/RowStreams.h"

#include "pictures/RowReaders.h"
#include "pictures/Sources.h"

#include <QFile>

#include <cstring>
#include <string_view>

#include <sys/stat.h>

namespace pictures {

RowsHeader PlainHeader(std::int32_t width, std::int32_t height)
{
    return RowsHeader{width, height, false, 0, 0, {}};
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

namespace {

// A file's rows, which the row reader leaves to the whole-picture reader only when the file is
// still the one opened: a file changed meanwhile, whatever its bytes now look like, is refused.
class FileRows final : public RowReader {
public:
    FileRows(std::unique_ptr<RowReader> rows, const ByteSource& file) : m_rows(std::move(rows)), m_file(file)
    {
        m_header = m_rows->Header();
        if (m_header.dotsPerMeterX == 0 && m_header.dotsPerMeterY == 0) {
            m_header.dotsPerMeterX = DefaultDotsPerMeter;
            m_header.dotsPerMeterY = DefaultDotsPerMeter;
        }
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
    // The format by its signature, without Qt's reader, which loads Qt's image library and every
    // format's plugin the first time (some 10 ms, more than a small run takes): these signatures
    // are the ones Qt's reader knows the formats by, and no other format's reader takes them.
    const std::span<const std::uint8_t> first = TRY(source->Bytes(0, ByteSource::PieceBytes));
    const auto startsWith = [&](std::string_view signature) {
        return first.size() >= signature.size() && std::memcmp(first.data(), signature.data(), signature.size()) == 0;
    };
    Expected<std::unique_ptr<RowReader>> (*open)(std::unique_ptr<ByteSource>) = nullptr;
    if (startsWith("\x89PNG\r\n\x1a\n")) {
        open = OpenPngRows;
    } else if (startsWith("\xFF\xD8")) {
        // Of these formats only JPEG records a turn that Qt's reader applies.
        open = upright ? OpenUprightJpegRows : OpenJpegRows;
    } else if (startsWith("BM")) {
        open = OpenBmpRows;
    } else if (startsWith("P5") || startsWith("P6")) {
        open = OpenPnmRows;
    } else {
        return LeftToWholePicture();
    }
    const ByteSource& file = *source;
    std::unique_ptr<RowReader> rows = TRY(open(std::move(source)));
    return std::make_unique<FileRows>(std::move(rows), file);
}

} // namespace pictures
