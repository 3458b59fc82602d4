// Decodes the commonest PNG files (8-bit RGB or RGBA, not interlaced) straight into 32-bit cells,
// through the PNG row reader, whose inflate (ISA-L's) takes less than half the time of zlib behind
// Qt's reader.
#pragma once

#include <QImage>

#include <optional>
#include <span>

namespace pictures {

// The picture as QImage::Format_RGB32 or Format_ARGB32, exactly as Qt's reader would give it; or
// nothing for every other file (other kinds of PNG, a colour profile, damaged or cut-short files,
// no memory), which Qt's reader then reads and judges.
std::optional<QImage> DecodeCommonPng(std::span<const uchar> file);

} // namespace pictures
