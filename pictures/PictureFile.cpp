// Reading picture files: Qt's image reader, plus the checks for files it would read short.
#include "pictures/PictureFile.h"

#include "pictures/QuietCodecs.h"

#include <QFile>
#include <QImageReader>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <array>

namespace pictures {
namespace {

// Qt refuses to decode more than 128 MB by default (about 5800x5800 pixels at 32 bits); the
// pictures may be of any size, so the limit is kept only against absurd sizes in broken headers.
constexpr int DecodeLimitMegabytes = 4096;

// libjpeg fills the missing part of a cut-short file with grey and merely warns, in one of
// these two ways.
bool WarnsOfCutShortJpeg(const QStringList& messages)
{
    return std::any_of(messages.begin(), messages.end(), [](const QString& message) {
        return message.contains(QLatin1String("Premature end of JPEG file")) ||
               message.contains(QLatin1String("premature end of data segment"));
    });
}

// Qt's BMP reader leaves the rows missing from a cut-short file black and reports success, so
// the uncompressed pixel data of a BMP file is measured against the file. The headers give
// where that data starts (offset 10), the size of the info header (14), the bits per pixel (28)
// and the compression (30); every row is padded to a multiple of four bytes.
bool IsCutShortBitmap(QFile& file, QSize size)
{
    constexpr quint32 uncompressed = 0;
    constexpr quint32 bitFields = 3;
    constexpr quint32 alphaBitFields = 6;
    std::array<char, 34> header{};
    if (!file.seek(0) || file.read(header.data(), header.size()) != qint64{header.size()} || header[0] != 'B' ||
        header[1] != 'M')
        return false;
    const auto dataOffset = qFromLittleEndian<quint32>(header.data() + 10);
    const auto infoHeaderBytes = qFromLittleEndian<quint32>(header.data() + 14);
    const auto bitsPerPixel = qFromLittleEndian<quint16>(header.data() + 28);
    const auto compression = qFromLittleEndian<quint32>(header.data() + 30);
    // Older core headers lay the fields out differently, and run-length rows have no fixed size.
    if (infoHeaderBytes < 40 ||
        (compression != uncompressed && compression != bitFields && compression != alphaBitFields))
        return false;
    const qint64 rowBytes = (qint64{size.width()} * bitsPerPixel + 31) / 32 * 4;
    return file.size() < qint64{dataOffset} + rowBytes * size.height();
}

QString ReadFailure(const QImageReader& reader)
{
    switch (reader.error()) {
    case QImageReader::UnsupportedFormatError:
        return QStringLiteral("not a picture in a format Qt reads");
    case QImageReader::InvalidDataError:
        return QStringLiteral("the picture data is damaged or cut short");
    default:
        return reader.errorString();
    }
}

} // namespace

std::variant<QImage, QString> ReadPictureFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    if (file.size() == 0)
        return QStringLiteral("the file is empty");

    QImageReader::setAllocationLimit(DecodeLimitMegabytes);
    QImageReader reader(&file);
    QImage picture;
    bool jpegCutShort = false;
    {
        const QuietCodecs codecs;
        picture = reader.read();
        jpegCutShort = WarnsOfCutShortJpeg(codecs.Messages());
    }
    if (picture.isNull())
        return ReadFailure(reader);
    if (jpegCutShort || IsCutShortBitmap(file, picture.size()))
        return QStringLiteral("the file is cut short");
    return picture;
}

} // namespace pictures
