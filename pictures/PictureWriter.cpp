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
QString EncodeFailure(const QImageWriter& writer, const QStringList& messages)
{
    if (writer.error() != QImageWriter::UnknownError || messages.isEmpty())
        return writer.errorString();
    return messages.constLast();
}

// Writes all of `bytes` to `descriptor`, with the reason of the write() that failed.
std::optional<WriteError> WriteAll(int descriptor, const QByteArray& bytes)
{
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, next, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return WriteError{SystemReason(errno)};
        next += written;
        left -= written;
    }
    return std::nullopt;
}

// A device or FIFO named as OUT cannot be replaced by renaming, so it is written in place;
// opening without blocking refuses a FIFO nobody reads instead of waiting for a reader.
std::optional<WriteError> WriteInPlace(const QString& destination, const QByteArray& bytes)
{
    const int descriptor = ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return WriteError{SystemReason(errno)};
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    std::optional<WriteError> error = WriteAll(descriptor, bytes);
    if (::close(descriptor) != 0 && !error)
        error = WriteError{SystemReason(errno)};
    return error;
}

} // namespace

std::variant<QByteArray, WriteError> WriteFormat(const QString& destination, const QString& requested)
{
    QByteArray format = requested.toLower().toLatin1();
    if (format.isEmpty() && destination == StandardStream)
        format = "png";
    if (format.isEmpty())
        format = QFileInfo(destination).suffix().toLower().toLatin1();
    if (format.isEmpty())
        return WriteError{QStringLiteral("no extension to pick the picture format by")};
    if (!QImageWriter::supportedImageFormats().contains(format))
        return WriteError{QStringLiteral("no picture format is written as \"%1\"").arg(QString::fromLatin1(format))};
    return format;
}

std::variant<QByteArray, WriteError> EncodePicture(const QImage& picture, const WriteOptions& options)
{
    const auto outOfMemory = [&] {
        return WriteError{
            QStringLiteral("not enough memory to encode its %1x%2 pixels").arg(picture.width()).arg(picture.height())};
    };
    if (options.format == "bmp") {
        std::optional<QByteArray> bmp = EncodeBmp(picture);
        if (!bmp)
            return outOfMemory();
        return std::move(*bmp);
    }
    if (options.format == "png") {
        std::optional<QByteArray> png = EncodePng(picture, options.compression);
        if (!png)
            return outOfMemory();
        return std::move(*png);
    }
    try {
        const QuietCodecs codecs;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, options.format);
        if (!writer.write(picture))
            return WriteError{EncodeFailure(writer, codecs.Messages())};
        return bytes;
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

std::optional<WriteError> WritePicture(const QImage& picture, const QString& destination, const WriteOptions& options)
{
    const auto bytes = EncodePicture(picture, options);
    if (const auto* error = std::get_if<WriteError>(&bytes))
        return *error;
    return WriteFileBytes(std::get<QByteArray>(bytes), destination);
}

std::optional<WriteError> WriteFileBytes(const QByteArray& bytes, const QString& destination)
{
    if (destination == StandardStream)
        return WriteAll(STDOUT_FILENO, bytes);
    if (destination.isEmpty())
        return WriteError{QStringLiteral("the path is empty")};
    struct stat status { };
    if (::stat(QFile::encodeName(destination).constData(), &status) == 0 && !S_ISREG(status.st_mode) &&
        !S_ISDIR(status.st_mode))
        return WriteInPlace(destination, bytes);
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly))
        return WriteError{file.errorString()};
    // Written past Qt's file engine, whose message for a failed write is not always the system's.
    if (auto error = WriteAll(static_cast<int>(file.handle()), bytes))
        return error;
    if (!file.commit())
        return WriteError{file.errorString()};
    return std::nullopt;
}

} // namespace pictures
