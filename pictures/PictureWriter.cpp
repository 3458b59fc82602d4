// Encodes in memory first, so that a failed write is reported from the write itself (errno)
// rather than from a codec that cannot tell a full disk from a bug of its own; the file itself is
// an OutputFile.
#include "pictures/PictureWriter.h"

#include "pictures/BmpEncoder.h"
#include "pictures/PictureReader.h"
#include "pictures/PnmEncoder.h"
#include "pictures/QuietCodecs.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>
#include <memory>
#include <new>

namespace pictures {
namespace {

// Some encoders give their reason for refusing a picture only as a log message.
QString EncodeFailure(const QImageWriter& writer)
{
    const QString message = TakeCodecMessage();
    // The writer's own reason wins whenever it names a specific error; only an UnknownError with a
    // logged message returns that message, and an UnknownError with nothing logged still falls
    // back to errorString().
    if (writer.error() != QImageWriter::UnknownError || message.isEmpty())
        return writer.errorString();
    return message;
}

} // namespace

// Only formats that Qt's writers list are accepted here, so a name FormatName gives but Qt cannot
// write fails as UnknownFormat.
Expected<QByteArray> WriteFormat(const QString& destination, const QString& requested)
{
    QByteArray format = TRY(FormatName(destination, requested));
    if (!QImageWriter::supportedImageFormats().contains(format))
        return Fail(UnknownFormat(format));
    return format;
}

Expected<QByteArray> EncodePicture(const QImage& picture, const WriteOptions& options)
{
    // The size is checked against the format before any encoder allocates for it.
    TRY(CheckSizeFits(options.format, picture.size()));
    const auto outOfMemory = [&] {
        return Fail(
            FailureKind::OutOfMemory,
            QStringLiteral("not enough memory to encode its %1x%2 pixels").arg(picture.width()).arg(picture.height()));
    };
    // BMP, PPM and PNG go through the program's own encoders, whose empty result is taken as a
    // lack of memory.
    if (options.format == "bmp") {
        std::optional<QByteArray> bmp = EncodeBmp(picture);
        if (!bmp)
            return outOfMemory();
        return std::move(*bmp);
    }
    if (options.format == "ppm") {
        std::optional<QByteArray> ppm = EncodePpm(picture);
        if (!ppm)
            return outOfMemory();
        return std::move(*ppm);
    }
    if (options.format == "png") {
        std::optional<QByteArray> png = EncodePng(picture, options.compression, options.executor, options.threads);
        if (!png)
            return outOfMemory();
        return std::move(*png);
    }
    // Qt's writer and the QByteArray growing behind the buffer can throw bad_alloc, which is
    // reported like the encoders' empty result.
    try {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, options.format);
        // Called once before the write, so that a message EncodeFailure takes afterwards comes
        // from this write and not from an earlier codec.
        TakeCodecMessage();
        if (!writer.write(picture))
            return Fail(FailureKind::WriteFailed, EncodeFailure(writer));
        return bytes;
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

Expected<> WritePicture(const QImage& picture, const QString& destination, const WriteOptions& options,
                        std::unique_ptr<OutputFile>* unfinished)
{
    // The whole picture is encoded before the output is opened, so an encoding failure never
    // touches the destination.
    const QByteArray bytes = TRY(EncodePicture(picture, options));
    std::unique_ptr<OutputFile> output = TRY(OpenOutput(destination));
    TRY(output->Append(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // With `unfinished`, the bytes are already appended but the caller's Finish does the flush and
    // replacement.
    if (unfinished) {
        *unfinished = std::move(output);
        return {};
    }
    return output->Finish();
}

Expected<> WriteFileBytes(const QByteArray& bytes, const QString& destination)
{
    std::unique_ptr<OutputFile> output = TRY(OpenOutput(destination));
    TRY(output->Append(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return output->Finish();
}

} // namespace pictures
