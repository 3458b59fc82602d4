// Tells whether a picture file ends before its picture does, where Qt's reader would fill the
// missing part in silence: from what the container itself declares.
#pragma once

#include <QByteArray>
#include <QSize>

#include <span>

namespace pictures {

// The input formats whose cut-short files are told apart, by Qt's reader or by a check here.
bool IsCheckedFormat(const QByteArray& format);

// Whether the whole `file`, decoded as `format` (successfully or not) to a picture of `size`,
// ends before its picture does.
bool IsCutShort(std::span<const uchar> file, const QByteArray& format, QSize size);

} // namespace pictures
