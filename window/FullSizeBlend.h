// The full-size result: the remembered rule and strength applied to the two originals behind
// the source areas, at the size of the left one, with the same banded run on every core as
// the command-line tool's.
#pragma once

#include "engine/Executor.h"
#include "pictures/Failure.h"
#include "pictures/PictureReader.h"
#include "pixels/BlendOperators.h"
#include "runtime/forms/Picture.h"

#include <QImage>
#include <QRgb>

#include <cstdint>

namespace window {

struct FullSizeRun {
    QImage Base; // the left original, opaque 32-bit
    QImage Top;  // the right original, fitted onto the left one's size
    runtime::forms::Fit TopFit;
    pixels::BlendRule Rule;
    std::int32_t Strength;
};

// Whether a result of `size` stays within the pixel limit.
bool FitsLimit(QSize size, const pictures::ReadLimits& limits);

// The opaque 32-bit result, or TooLarge beyond the limit, or OutOfMemory. The right original is
// fitted as its area fits it, with `background` where a whole picture leaves room. Safe to call
// off the interface thread: it touches no widget.
pictures::Expected<QImage> BlendFullSize(engine::Executor& executor, const FullSizeRun& run,
                                         const pictures::ReadLimits& limits, QRgb background);

} // namespace window
