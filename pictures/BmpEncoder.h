// Writes a picture as a 24-bit BMP file in memory, as Qt's writer does, without its row-by-row
// device writes and the growing buffer behind them.
#pragma once

#include "pixels/PixelQuad.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pictures {

// The BMP file of `picture`: a Windows info header, 24 bits a pixel, rows bottom-up, each padded
// to four bytes; alpha is dropped, as Qt drops it. Nothing when the memory for it cannot be had.
std::optional<QByteArray> EncodeBmp(const QImage& picture);

// The bytes before the pixels, and the bytes of a row, padded.
inline constexpr std::size_t BmpHeadersBytes = 14 + 40;
constexpr std::size_t BmpRowBytes(std::size_t width)
{
    return (width * 3 + 3) / 4 * 4;
}

// The whole file's size, or nothing when it passes the headers' 32-bit sizes.
std::optional<std::uint64_t> BmpFileBytes(std::int32_t width, std::int32_t height);

// Writes the headers of a BMP file of BmpFileBytes into `out` (BmpHeadersBytes).
void PutBmpHeaders(std::int32_t width, std::int32_t height, std::int32_t dotsPerMeterX, std::int32_t dotsPerMeterY,
                   std::uint8_t* out);

// Writes `rows` rows of `width` cells, given from the top down, into `out` as the file has them:
// from the bottom up, each of BmpRowBytes(width) bytes.
void PutBmpRows(const pixels::PixelQuad* cells, std::size_t width, std::size_t rows, std::uint8_t* out);

} // namespace pictures
