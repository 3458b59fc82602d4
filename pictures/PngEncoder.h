// Writes a 32-bit picture as a PNG file in memory, fast: rows filtered here, deflated by libdeflate.
#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace pictures {

inline constexpr int FastestCompression = 0;
inline constexpr int SmallestCompression = 9;

// The PNG file of `picture` (8 bits a channel; RGBA when the picture has alpha, RGB otherwise),
// at a compression from FastestCompression (stored, unfiltered) to SmallestCompression, like
// zlib's levels. Nothing when the memory for it cannot be had.
std::optional<QByteArray> EncodePng(const QImage& picture, int compression);

} // namespace pictures
