// Picture files in and out through Qt's image classes: reading gives 32-bit blue, green, red,
// fourth-byte pixels, writing replaces the file atomically, and every failure is one line that
// names the file and the reason.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>
#include <variant>

namespace cli {

struct FileError {
    QString message;
};

// The picture as QImage::Format_ARGB32 when the file has alpha and Format_RGB32 otherwise, with
// the colours as stored: neither premultiplied nor converted between colour spaces. Its rows
// follow each other without padding, so the pixels form one run of cells.
std::variant<QImage, FileError> ReadPicture(const QString& path);

// The writer's format for `path`, picked by its extension, so that a path Qt cannot write is
// refused before any work is done.
std::variant<QByteArray, FileError> OutputFormat(const QString& path);

// `path` is replaced only once the whole picture is written; a failure leaves it as it was and
// leaves no temporary file behind.
std::optional<FileError> WritePicture(const QImage& picture, const QString& path, const QByteArray& format);

} // namespace cli
