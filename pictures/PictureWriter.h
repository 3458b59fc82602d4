// Writes a picture to a file, atomically, or to standard output: PNG and BMP through our own
// encoders, other formats through Qt's writers, every failure with the operating system's own
// reason and without the file's name.
#pragma once

#include "pictures/Failure.h"
#include "pictures/PngEncoder.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace pictures {

// PNG's default trades a little size for a lot of speed.
inline constexpr int DefaultCompression = 1;

struct WriteOptions {
    QByteArray format = "png";            // a name from WriteFormat()
    int compression = DefaultCompression; // FastestCompression to SmallestCompression, for PNG
    // The program's one executor, and how many of its threads an encoder may use; without one,
    // encoding runs on the calling thread alone.
    engine::Executor* executor = nullptr;
    unsigned threads = 1;
};

// The format to write `destination` in: `requested` when given (such as "png" or "JPG"),
// otherwise picked by the destination's extension; PNG for standard output ("-").
Expected<QByteArray> WriteFormat(const QString& destination, const QString& requested = {});

// The picture file's bytes, as they would be written.
Expected<QByteArray> EncodePicture(const QImage& picture, const WriteOptions& options);

// Writes `picture` to `destination`, a path or "-" for standard output. A file is replaced only
// once the whole picture is written; a failure leaves it as it was and no temporary file behind.
Expected<> WritePicture(const QImage& picture, const QString& destination, const WriteOptions& options);

// Writes bytes already encoded, with the same guarantees.
Expected<> WriteFileBytes(const QByteArray& bytes, const QString& destination);

} // namespace pictures
