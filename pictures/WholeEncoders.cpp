// The whole-picture encoders of PictureWriter: a QImage handed to the row encoders' code as one
// band. Apart from them, so that the row encoders need nothing of Qt's image library.
#include "pictures/BmpEncoder.h"
#include "pictures/PictureCells.h"
#include "pictures/PngEncoder.h"
#include "pictures/PnmEncoder.h"

#include <QColorSpace>
#include <QImage>

#include <algorithm>
#include <new>
#include <span>

namespace pictures {

// Turns a whole QImage into an in-memory PNG, BMP or PPM file by converting it to 32-bit cells and
// handing those cells to the row-encoding code as a single band. PNG goes through a PngRowEncoder
// whose output callback appends to a growing QByteArray. BMP and PPM know their exact file size up
// front, so the buffer is allocated once and the header and rows are written straight into it.
// Each function returns nullopt when conversion, allocation or encoding fails.
std::optional<QByteArray> EncodePng(const QImage& picture, int compression, engine::Executor* executor,
                                    unsigned threads)
{
    // Pictures with alpha keep it in ARGB32 and the rest become RGB32; the same hasAlphaChannel
    // test also sets the header's alpha flag and picks three or four bytes a pixel below.
    const QImage cells = picture.hasAlphaChannel() ? picture.convertToFormat(QImage::Format_ARGB32)
                                                   : picture.convertToFormat(QImage::Format_RGB32);
    if (cells.isNull())
        return std::nullopt;
    const QColorSpace colorSpace = picture.colorSpace();
    QByteArray file;
    // Room for the file at its largest (stored, a little above the filtered rows' size), so that
    // it never moves as it grows; the pages it does not fill are never touched.
    const auto filteredBytes = static_cast<qsizetype>(cells.height()) *
                               (static_cast<qsizetype>(cells.width()) * (picture.hasAlphaChannel() ? 4 : 3) + 1);
    try {
        // For a 100x10 opaque picture, filteredBytes is 10 * (100 * 3 + 1) = 3010, so 3010 + 47 +
        // 4096 = 7153 bytes are reserved.
        file.reserve(filteredBytes + filteredBytes / 64 + 4096);
    } catch (const std::bad_alloc&) {
        // It grows as it must.
    }
    // A bad_alloc while appending comes back to the encoder as an OutOfMemory failure rather than
    // escaping as an exception.
    const auto append = [&file](const std::uint8_t* bytes, std::size_t count) -> Expected<> {
        try {
            file.append(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
        } catch (const std::bad_alloc&) {
            return Fail(FailureKind::OutOfMemory, {});
        }
        return {};
    };
    const PngRowEncoder::Picture header{cells.width(), cells.height(), picture.hasAlphaChannel(),
                                        colorSpace.isValid() ? colorSpace.iccProfile() : QByteArray()};
    auto encoder = PngRowEncoder::Create(header, compression, executor, threads, append);
    if (!encoder)
        return std::nullopt;
    // Finish runs only after Write succeeds, and a failure of either drops the partly built file.
    if (!(*encoder)->Write(Cells(cells)) || !(*encoder)->Finish())
        return std::nullopt;
    return file;
}

std::optional<QByteArray> EncodeBmp(const QImage& picture)
{
    const QImage cells = picture.convertToFormat(QImage::Format_RGB32);
    if (cells.isNull())
        return std::nullopt;
    // When no size comes back, no file is made and nothing is allocated.
    const auto fileBytes = BmpFileBytes(cells.width(), cells.height());
    if (!fileBytes)
        return std::nullopt;
    QByteArray file;
    try {
        file = QByteArray(static_cast<qsizetype>(*fileBytes), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    auto* out = reinterpret_cast<std::uint8_t*>(file.data());
    PutBmpHeaders(cells.width(), cells.height(), cells.dotsPerMeterX(), cells.dotsPerMeterY(), out);
    PutBmpRows(reinterpret_cast<const pixels::PixelQuad*>(cells.constBits()), static_cast<std::size_t>(cells.width()),
               static_cast<std::size_t>(cells.height()), out + BmpHeadersBytes);
    return file;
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
        // Three bytes a pixel follow the header, so a 4x2 picture needs 24 bytes after it.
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
