// Container checks for files Qt's reader would read short: bitmap sizes and JPEG warnings.
#include "pictures/CutShortChecks.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <array>

namespace pictures {
namespace {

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
bool IsCutShortBitmap(QIODevice& device, QSize size)
{
    constexpr quint32 uncompressed = 0;
    constexpr quint32 bitFields = 3;
    constexpr quint32 alphaBitFields = 6;
    std::array<char, 34> header{};
    if (!device.seek(0) || device.read(header.data(), header.size()) != qint64{header.size()})
        return true;
    const auto dataOffset = qFromLittleEndian<quint32>(header.data() + 10);
    const auto infoHeaderBytes = qFromLittleEndian<quint32>(header.data() + 14);
    const auto bitsPerPixel = qFromLittleEndian<quint16>(header.data() + 28);
    const auto compression = qFromLittleEndian<quint32>(header.data() + 30);
    // Older core headers lay the fields out differently, and run-length rows have no fixed size.
    if (infoHeaderBytes < 40 ||
        (compression != uncompressed && compression != bitFields && compression != alphaBitFields))
        return false;
    const qint64 rowBytes = (qint64{size.width()} * bitsPerPixel + 31) / 32 * 4;
    return device.size() < qint64{dataOffset} + rowBytes * size.height();
}

} // namespace

bool IsCheckedFormat(const QByteArray& format)
{
    static const std::array<QByteArray, 10> checked{"png", "bmp", "jpeg", "gif",  "pbm",
                                                    "pgm", "ppm", "xbm",  "tiff", "webp"};
    return std::find(checked.begin(), checked.end(), format) != checked.end();
}

bool IsCutShort(QIODevice& device, const QByteArray& format, QSize size, const QStringList& codecMessages)
{
    if (format == "jpeg")
        return WarnsOfCutShortJpeg(codecMessages);
    if (format == "bmp")
        return IsCutShortBitmap(device, size);
    return false;
}

} // namespace pictures
