// Writes a picture to a file, atomically, or to standard output: PNG and BMP through our own
// encoders, other formats through Qt's writers, every failure with the operating system's own
// reason and without the file's name. The bytes go through an OutputFile (AtomicFile.h).
#pragma once

#include "pictures/AtomicFile.h"
#include "pictures/Failure.h"
#include "pictures/PngEncoder.h"
#include "pictures/WriteFormats.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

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

// The format to write `destination` in, as FormatName gives it, when Qt's writers or ours know it.
Expected<QByteArray> WriteFormat(const QString& destination, const QString& requested = {});

// The picture file's bytes, as they would be written.
Expected<QByteArray> EncodePicture(const QImage& picture, const WriteOptions& options);

// Writes `picture` to `destination`, a path or "-" for standard output. A file is replaced only
// once the whole picture is written, flushed to the disk and closed, each step checked; a failure
// leaves it as it was and no temporary file behind. The picture goes to a temporary file in the
// same folder, unnamed (O_TMPFILE) where the file system allows, else named
// ".NAME.pixelblend-XXXXXX"; SIGINT, SIGTERM and SIGHUP remove it before the program ends, and a
// named one left by a killed run is removed by the next write of the same file. A symbolic link
// is followed: the file it names is replaced.
//
// With `unfinished`, a batch's way to overlap the flush with its next work: the bytes are
// written, but the flush and the replacement are left to `*unfinished`, which receives the file;
// its Finish does them, and destroying it without Finish leaves the destination as it was.
Expected<> WritePicture(const QImage& picture, const QString& destination, const WriteOptions& options,
                        std::unique_ptr<OutputFile>* unfinished = nullptr);

// Writes bytes already encoded, with the same guarantees.
Expected<> WriteFileBytes(const QByteArray& bytes, const QString& destination);

} // namespace pictures
