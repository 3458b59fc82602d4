// Format names come from the command line and from file names: they are only compared with
// the names writers know, never used to find a file or a library.
#include "pictures/WriteFormats.h"

#include "pictures/Sources.h"

#include <QFileInfo>

namespace pictures {

// Works out the lower-case name of the format to write from the request, the destination or
// standard output, and refuses sizes that ICO, CUR or ICNS cannot hold, all by comparing names and
// numbers without loading any codec.
Expected<QByteArray> FormatName(const QString& destination, const QString& requested)
{
    // A requested name always wins, so "JPG" becomes "jpg" whatever the destination.
    QByteArray format = requested.toLower().toLatin1();
    if (format.isEmpty() && destination == StandardStream)
        format = "png";
    if (format.isEmpty())
        format = QFileInfo(destination).suffix().toLower().toLatin1();
    if (format.isEmpty())
        return Fail(FailureKind::UnknownFormat, QStringLiteral("no extension to pick the picture format by"));
    return format;
}

Failure UnknownFormat(const QByteArray& format)
{
    return {FailureKind::UnknownFormat,
            QStringLiteral("no picture format is written as \"%1\"").arg(QString::fromLatin1(format))};
}

Expected<> CheckSizeFits(const QByteArray& format, QSize size)
{
    const QString sizeText = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    constexpr int largestIcon = 256;
    // Either side over 256 is enough to refuse, so 256x257 fails.
    if ((format == "ico" || format == "cur") && (size.width() > largestIcon || size.height() > largestIcon)) {
        return Fail(FailureKind::WriteFailed, QStringLiteral("%1 holds at most %2x%2 pixels, and the picture is %3")
                                                  .arg(QString::fromLatin1(format.toUpper()))
                                                  .arg(largestIcon)
                                                  .arg(sizeText));
    }
    constexpr int smallestIcns = 16;
    constexpr int largestIcns = 1024;
    const int side = size.width();
    if (format == "icns" &&
        (size.width() != size.height() || side < smallestIcns || side > largestIcns || (side & (side - 1)) != 0)) {
        return Fail(FailureKind::WriteFailed,
                    QStringLiteral("ICNS holds only squares of 16, 32, 64, 128, 256, 512 or 1024 pixels a side, and "
                                   "the picture is %1")
                        .arg(sizeText));
    }
    return {};
}

} // namespace pictures
