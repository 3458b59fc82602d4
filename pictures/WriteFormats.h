// The names of the formats pictures are written in, and the sizes a format can hold: what is known
// of a write before any codec is loaded.
#pragma once

#include "pictures/Failure.h"

#include <QByteArray>
#include <QSize>
#include <QString>

namespace pictures {

// The name of the format to write `destination` in, lower case: `requested` when given (such as
// "png" or "JPG"), otherwise the destination's extension; "png" for standard output ("-"). Whether
// any writer knows it is WriteFormat's question.
Expected<QByteArray> FormatName(const QString& destination, const QString& requested = {});

// The failure that names a format no writer knows.
Failure UnknownFormat(const QByteArray& format);

// Whether a picture of `size` can be written in `format` whole: ICO and CUR hold at most
// 256x256 pixels, ICNS only squares of 16, 32, 64, 128, 256, 512 or 1024 pixels a side. Qt's
// writers would shrink any other picture in silence, so it is refused, before anything is
// decoded where the size is known from the headers.
Expected<> CheckSizeFits(const QByteArray& format, QSize size);

} // namespace pictures
