// Reads and writes the tool's picture files with QImageReader, QImageWriter and QSaveFile.
#include "tools/cli/PictureFiles.h"

#include "pictures/PictureFile.h"
#include "pictures/QuietCodecs.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QStringList>

#include <utility>

namespace cli {
namespace {

// Some encoders give their reason for refusing a picture only as a log message.
QString WriteFailure(const QImageWriter& writer, const QStringList& messages)
{
    // The writer's own message is used unless it is UnknownError and some codec message was
    // caught. In that case the last caught message is used instead.
    if (writer.error() != QImageWriter::UnknownError || messages.isEmpty())
        return writer.errorString();
    return messages.constLast();
}

} // namespace

std::variant<QImage, FileError> ReadPicture(const QString& path)
{
    const auto failure = [&](const QString& reason) {
        return FileError{QStringLiteral("cannot read %1: %2").arg(path, reason)};
    };
    std::variant<QImage, QString> read = pictures::ReadPictureFile(path);
    if (const QString* reason = std::get_if<QString>(&read))
        return failure(*reason);
    QImage picture = std::get<QImage>(std::move(read));
    // ARGB32 keeps alpha unpremultiplied. A conversion that cannot get its memory leaves a null
    // picture, which is what the next check catches.
    picture.convertTo(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (picture.isNull())
        return failure(QStringLiteral("not enough memory for its pixels"));
    // The width is widened before being multiplied by 4 so that large widths cannot overflow int.
    // For example, a width of 1000 must give exactly 4000 bytes per row.
    if (picture.bytesPerLine() != qsizetype{picture.width()} * 4)
        return failure(QStringLiteral("its rows are padded in memory"));
    return picture;
}

std::variant<QByteArray, FileError> OutputFormat(const QString& path)
{
    // Only the last suffix counts, lower-cased, so "out.tar.PNG" is looked up as "png".
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format.isEmpty())
        return FileError{QStringLiteral("cannot write %1: no extension to pick the picture format by").arg(path)};
    if (!QImageWriter::supportedImageFormats().contains(format)) {
        return FileError{QStringLiteral("cannot write %1: Qt writes no picture format with the extension .%2")
                             .arg(path, QString::fromLatin1(format))};
    }
    return format;
}

std::optional<FileError> WritePicture(const QImage& picture, const QString& path, const QByteArray& format)
{
    const auto failure = [&](const QString& reason) {
        return FileError{QStringLiteral("cannot write %1: %2").arg(path, reason)};
    };
    // The codec messages caught while `codecs` lives feed WriteFailure when the writer gives no
    // reason of its own.
    const pictures::QuietCodecs codecs;
    // QSaveFile writes to a temporary file; `path` itself changes only at commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(file.errorString());
    QImageWriter writer(&file, format);
    if (!writer.write(picture))
        return failure(WriteFailure(writer, codecs.Messages()));
    // A commit that fails leaves the old file in place.
    if (!file.commit())
        return failure(file.errorString());
    return std::nullopt;
}

} // namespace cli
