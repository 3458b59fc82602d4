// Encodes in memory first, so that a failed write is reported from the write itself (errno)
// rather than from a codec that cannot tell a full disk from a bug of its own.
#include "pictures/PictureWriter.h"

#include "pictures/BmpEncoder.h"
#include "pictures/PictureReader.h"
#include "pictures/QuietCodecs.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictures {
namespace {

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Some encoders give their reason for refusing a picture only as a log message.
QString EncodeFailure(const QImageWriter& writer)
{
    const QString message = TakeCodecMessage();
    if (writer.error() != QImageWriter::UnknownError || message.isEmpty())
        return writer.errorString();
    return message;
}

// Writes all of `bytes` to `descriptor`, with the reason of the write() that failed.
Expected<> WriteAll(int descriptor, const QByteArray& bytes)
{
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, next, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return Fail(FailureKind::WriteFailed, SystemReason(errno));
        next += written;
        left -= written;
    }
    return {};
}

// A device or FIFO named as OUT cannot be replaced by renaming, so it is written in place;
// opening without blocking refuses a FIFO nobody reads instead of waiting for a reader.
Expected<> WriteInPlace(const QString& destination, const QByteArray& bytes)
{
    const int descriptor = ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return Fail(FailureKind::WriteFailed, SystemReason(errno));
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    Expected<> written = WriteAll(descriptor, bytes);
    if (::close(descriptor) != 0 && written)
        return Fail(FailureKind::WriteFailed, SystemReason(errno));
    return written;
}

} // namespace

Expected<QByteArray> WriteFormat(const QString& destination, const QString& requested)
{
    QByteArray format = requested.toLower().toLatin1();
    if (format.isEmpty() && destination == StandardStream)
        format = "png";
    if (format.isEmpty())
        format = QFileInfo(destination).suffix().toLower().toLatin1();
    if (format.isEmpty())
        return Fail(FailureKind::UnknownFormat, QStringLiteral("no extension to pick the picture format by"));
    if (!QImageWriter::supportedImageFormats().contains(format))
        return Fail(FailureKind::UnknownFormat,
                    QStringLiteral("no picture format is written as \"%1\"").arg(QString::fromLatin1(format)));
    return format;
}

Expected<QByteArray> EncodePicture(const QImage& picture, const WriteOptions& options)
{
    const auto outOfMemory = [&] {
        return Fail(
            FailureKind::OutOfMemory,
            QStringLiteral("not enough memory to encode its %1x%2 pixels").arg(picture.width()).arg(picture.height()));
    };
    if (options.format == "bmp") {
        std::optional<QByteArray> bmp = EncodeBmp(picture);
        if (!bmp)
            return outOfMemory();
        return std::move(*bmp);
    }
    if (options.format == "png") {
        std::optional<QByteArray> png = EncodePng(picture, options.compression, options.executor, options.threads);
        if (!png)
            return outOfMemory();
        return std::move(*png);
    }
    try {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, options.format);
        TakeCodecMessage();
        if (!writer.write(picture))
            return Fail(FailureKind::WriteFailed, EncodeFailure(writer));
        return bytes;
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

Expected<> WritePicture(const QImage& picture, const QString& destination, const WriteOptions& options)
{
    const QByteArray bytes = TRY(EncodePicture(picture, options));
    return WriteFileBytes(bytes, destination);
}

Expected<> WriteFileBytes(const QByteArray& bytes, const QString& destination)
{
    if (destination == StandardStream)
        return WriteAll(STDOUT_FILENO, bytes);
    if (destination.isEmpty())
        return Fail(FailureKind::WriteFailed, QStringLiteral("the path is empty"));
    struct stat status { };
    if (::stat(QFile::encodeName(destination).constData(), &status) == 0 && !S_ISREG(status.st_mode) &&
        !S_ISDIR(status.st_mode))
        return WriteInPlace(destination, bytes);
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(FailureKind::WriteFailed, file.errorString());
    // Written past Qt's file engine, whose message for a failed write is not always the system's.
    TRY(WriteAll(static_cast<int>(file.handle()), bytes));
    if (!file.commit())
        return Fail(FailureKind::WriteFailed, file.errorString());
    return {};
}

} // namespace pictures
