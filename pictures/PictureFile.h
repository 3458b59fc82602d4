// Reads a picture file through Qt's image reader, in any format it knows, and refuses what
// the reader would pass over in silence: an empty file, or a bitmap or JPEG file cut short.
#pragma once

#include <QImage>
#include <QString>

#include <variant>

namespace pictures {

// The picture as the reader gives it, or the reason it could not be read (in English, without
// the file's name, for the caller to put into its own message).
std::variant<QImage, QString> ReadPictureFile(const QString& path);

} // namespace pictures
