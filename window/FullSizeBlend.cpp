// QImage::Format_RGB32 keeps blue, green, red and a fourth byte in memory in that order on a
// little-endian machine, which is PixelQuad's layout, and its rows follow each other without
// padding, so the picture is one run of cells for the banded run.
#include "window/FullSizeBlend.h"

#include "engine/Bands.h"

#include <algorithm>
#include <bit>
#include <span>
#include <thread>

namespace window {
namespace {

static_assert(std::endian::native == std::endian::little,
              "Format_RGB32 is PixelQuad's layout on little-endian machines only");

std::span<pixels::PixelQuad> Cells(QImage& picture)
{
    return {reinterpret_cast<pixels::PixelQuad*>(picture.bits()),
            static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height())};
}

std::span<const pixels::PixelQuad> Cells(const QImage& picture)
{
    return {reinterpret_cast<const pixels::PixelQuad*>(picture.constBits()),
            static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height())};
}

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
