// The pictures are runs of cells (pictures::Cells) for the banded run.
#include "window/FullSizeBlend.h"

#include "engine/Bands.h"
#include "pictures/PictureCells.h"

#include <algorithm>
#include <span>
#include <thread>

namespace window {
namespace {

using pictures::Cells;

} // namespace

bool FitsLimit(QSize size, const pictures::ReadLimits& limits)
{
    return std::int64_t{size.width()} * std::int64_t{size.height()} <= limits.maxPixels;
}

pictures::Expected<QImage> BlendFullSize(engine::Executor& executor, const FullSizeRun& run,
                                         const pictures::ReadLimits& limits, QRgb background)
{
    if (!FitsLimit(run.Base.size(), limits))
        return pictures::Fail(pictures::FailureKind::TooLarge, {});
    // A copy of its own, so the original stays as it is for the next run.
    QImage result = run.Base.convertToFormat(QImage::Format_RGB32).copy();
    const QImage top = runtime::forms::FitPicture(run.Top, result.size(), background, run.TopFit);
    if (result.isNull() || top.isNull())
        return pictures::Fail(pictures::FailureKind::OutOfMemory, {});
    engine::BlendInBands(executor, run.Rule, Cells(result), Cells(top), run.Strength,
                         std::max(1u, std::thread::hardware_concurrency()));
    return result;
}

} // namespace window
