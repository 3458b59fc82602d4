// Writes a picture as a binary PPM file (P6), the bytes Qt's writer makes: a text header, then
// red, green and blue a pixel, rows from the top down, alpha dropped.
#pragma once

#include "pixels/PixelQuad.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pictures {

// "P6", the width and height, and the largest value, 255, each on a line of its own.
QByteArray PpmHeader(std::int32_t width, std::int32_t height);

// Writes `rows` rows of `width` cells into `out`, three bytes a pixel.
void PutPpmRows(const pixels::PixelQuad* cells, std::size_t width, std::size_t rows, std::uint8_t* out);

// The PPM file of `picture`; nothing when the memory for it cannot be had.
std::optional<QByteArray> EncodePpm(const QImage& picture);

} // namespace pictures
