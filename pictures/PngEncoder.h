// Writes a 32-bit picture as a PNG file in memory, fast: rows filtered here, deflated by libdeflate.
#pragma once

#include "engine/Executor.h"

#include <QByteArray>
#include <QImage>

#include <optional>

namespace pictures {

inline constexpr int FastestCompression = 0;
inline constexpr int SmallestCompression = 9;

// The PNG file of `picture` (8 bits a channel; RGBA when the picture has alpha, RGB otherwise),
// at a compression from FastestCompression (stored, unfiltered) to SmallestCompression, like
// zlib's levels. Nothing when the memory for it cannot be had. The rows are filtered and
// deflated in pieces, on up to `threads` threads of `executor` when one is given; the file is
// the same byte for byte whatever the threads.
std::optional<QByteArray> EncodePng(const QImage& picture, int compression, engine::Executor* executor = nullptr,
                                    unsigned threads = 1);

} // namespace pictures
