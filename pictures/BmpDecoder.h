// Decodes the commonest BMP files (24 bits a pixel, uncompressed, with a Windows info header)
// straight from the file's bytes into 32-bit cells, without Qt's row-by-row device reads.
#pragma once

#include <QImage>

#include <optional>
#include <span>

namespace pictures {

// The picture as QImage::Format_RGB32, exactly as Qt's reader would give it; or nothing for
// every other file (other kinds of BMP, files too short for their rows), which Qt's reader then
// reads and judges.
std::optional<QImage> DecodeCommonBmp(std::span<const uchar> file);

} // namespace pictures
