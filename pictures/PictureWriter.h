// Writes a picture to a file, atomically, or to standard output: PNG and BMP through our own
// encoders, other formats through Qt's writers, every failure with the operating system's own reason.
#pragma once

#include "pictures/PngEncoder.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>
#include <variant>

namespace pictures {

// PNG's default trades a little size for a lot of speed.
inline constexpr int DefaultCompression = 1;

struct WriteOptions {
    QByteArray format = "png";            // a name from WriteFormat()
    int compression = DefaultCompression; // FastestCompression to SmallestCompression, for PNG
};

struct WriteError {
    QString reason; // one line in English, without the file's name
};

// The format to write `destination` in: `requested` when given (such as "png" or "JPG"),
// otherwise picked by the destination's extension; PNG for standard output ("-").
std::variant<QByteArray, WriteError> WriteFormat(const QString& destination, const QString& requested = {});

// The picture file's bytes, as they would be written.
std::variant<QByteArray, WriteError> EncodePicture(const QImage& picture, const WriteOptions& options);

// Writes `picture` to `destination`, a path or "-" for standard output. A file is replaced only
// once the whole picture is written; a failure leaves it as it was and no temporary file behind.
std::optional<WriteError> WritePicture(const QImage& picture, const QString& destination, const WriteOptions& options);

// Writes bytes already encoded, with the same guarantees.
std::optional<WriteError> WriteFileBytes(const QByteArray& bytes, const QString& destination);

} // namespace pictures
