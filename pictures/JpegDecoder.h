// Decodes the commonest JPEG files (baseline or progressive, grey or YCbCr, without comments or
// colour profiles) straight into 32-bit cells with libjpeg, saving the conversion from the 24-bit
// rows Qt's reader decodes to.
#pragma once

#include <QImage>

#include <optional>
#include <span>

namespace pictures {

// The picture as QImage::Format_RGB32, with the pixels and the resolution Qt's reader would
// give it; or nothing for every other file (other colour spaces, comments or colour profiles to
// keep, any warning or error of libjpeg's: damaged, cut short, no memory), which Qt's reader
// then reads and judges as before.
std::optional<QImage> DecodeCommonJpeg(std::span<const uchar> file);

} // namespace pictures
