// Writes a picture as a 24-bit BMP file in memory, as Qt's writer does, without its row-by-row
// device writes and the growing buffer behind them.
#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace pictures {

// The BMP file of `picture`: a Windows info header, 24 bits a pixel, rows bottom-up, each padded
// to four bytes; alpha is dropped, as Qt drops it. Nothing when the memory for it cannot be had.
std::optional<QByteArray> EncodeBmp(const QImage& picture);

} // namespace pictures
