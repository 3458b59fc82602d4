// Decoding costs tens of times what blending does, so frames are decoded two at a time, on two
// cores when the run has them, and blended into the result in order; two decoded frames are
// all that are ever held beside it.
#include "cli/Pipeline.h"

#include "cli/Messages.h"
#include "cli/Progress.h"

#include "engine/Bands.h"
#include "pictures/PictureReader.h"

#include <QImage>

#include <array>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace cli {
namespace {

static_assert(std::endian::native == std::endian::little,
              "QImage::Format_RGB32 and Format_ARGB32 keep blue, green, red, alpha in memory in that "
              "order only on little-endian machines");

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Stacks up to this many frames pass too fast for a progress line to be of use.
constexpr qsizetype FewFrames = 4;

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

// Frame `index` of `size` where the first frame is of `firstSize`. A pair names BASE first, as
// its usage line does; a stack names the frame that differs from the first.
pictures::Expected<> CheckSize(const QStringList& paths, qsizetype index, QSize size, QSize firstSize)
{
    if (index == 0 || size == firstSize)
        return {};
    if (index == 1)
        return pictures::Fail(SizeMismatch(paths[0], firstSize, paths[1], size));
    return pictures::Fail(SizeMismatch(paths[index], size, paths[0], firstSize));
}

} // namespace

pictures::Expected<pictures::WriteOptions> OutputOptions(const BlendRequest& request)
{
    const auto format = pictures::WriteFormat(request.outPath, request.format);
    if (!format)
        return pictures::Fail(WriteFailure(request.outPath, format.error()));
    pictures::WriteOptions options;
    options.format = *format;
    if (request.compression) {
        if (options.format != "png") {
            return pictures::Fail(pictures::FailureKind::Usage, QStringLiteral("--compression applies to PNG only, not to %1")
                                                                    .arg(QString::fromLatin1(options.format)));
        }
        options.compression = *request.compression;
    }
    return options;
}

pictures::Expected<BlendResult> BlendFiles(const BlendRequest& request, engine::Executor& executor,
                                           QStringList& warnings, Progress* progress)
{
    pictures::WriteOptions writeOptions = TRY(OutputOptions(request));
    writeOptions.executor = &executor;
    writeOptions.threads = request.threads;
    const QStringList& paths = request.framePaths;
    if (paths.count(pictures::StandardStream) > 1) {
        return pictures::Fail(pictures::FailureKind::Usage,
                              QStringLiteral("standard input can be BASE or TOP, not both"));
    }

    const pictures::ReadLimits limits{request.maxPixels};
    const auto start = Clock::now();
    Clock::duration blending{};
    QSize firstSize;
    QImage result;
    for (qsizetype first = 0; first < paths.size(); first += 2) {
        const std::size_t count = first + 1 < paths.size() ? 2 : 1;
        std::array<std::optional<pictures::PictureInput>, 2> inputs;
        for (std::size_t slot = 0; slot < count; ++slot) {
            const qsizetype index = first + static_cast<qsizetype>(slot);
            auto opened = pictures::PictureInput::Open(paths[index], limits);
            if (!opened)
                return pictures::Fail(ReadFailure(paths[index], opened.error()));
            if (index == 0)
                firstSize = opened->Size();
            TRY(CheckSize(paths, index, opened->Size(), firstSize));
            inputs[slot] = std::move(*opened);
        }

        std::array<pictures::Expected<QImage>, 2> decoded{QImage(), QImage()};
        const auto decode = [&](std::size_t slot) { decoded[slot] = inputs[slot]->Decode(); };
        if (request.threads > 1 && count > 1) {
            executor.Run(count, decode);
        } else {
            for (std::size_t slot = 0; slot < count; ++slot)
                decode(slot);
        }
        for (std::size_t slot = 0; slot < count; ++slot) {
            const qsizetype index = first + static_cast<qsizetype>(slot);
            if (!decoded[slot])
                return pictures::Fail(ReadFailure(paths[index], decoded[slot].error()));
        }
        for (std::size_t slot = 0; slot < count; ++slot) {
            const qsizetype index = first + static_cast<qsizetype>(slot);
            if (inputs[slot]->ReducedDepth())
                warnings << ReducedDepthWarning(paths[index]);
            // The headers may have told a size the codecs did not keep to.
            if (index == 0)
                firstSize = decoded[slot]->size();
            TRY(CheckSize(paths, index, decoded[slot]->size(), firstSize));
            if (index == 0) {
                result = *std::move(decoded[slot]);
            } else {
                const auto blendStart = Clock::now();
                engine::BlendInBands(executor, request.rule, Cells(result), Cells(std::as_const(*decoded[slot])),
                                     request.strength, request.threads);
                blending += Clock::now() - blendStart;
            }
            if (progress)
                progress->Update(index + 1, 0);
        }
    }

    BlendResult timings;
    timings.size = result.size();
    timings.blendMs = Milliseconds(blending).count();
    timings.decodeMs = Milliseconds(Clock::now() - start).count() - timings.blendMs;
    const auto encodeStart = Clock::now();
    if (const auto written = pictures::WritePicture(result, request.outPath, writeOptions); !written)
        return pictures::Fail(WriteFailure(request.outPath, written.error()));
    timings.encodeMs = Milliseconds(Clock::now() - encodeStart).count();
    return timings;
}

QString ReportLine(const BlendRequest& request, const BlendResult& result)
{
    const std::string_view mode = pixels::RuleName(request.rule);
    QString line = QStringLiteral("%1 %2").arg(QLatin1String(mode.data(), static_cast<qsizetype>(mode.size())),
                                               SizeText(result.size));
    if (request.framePaths.size() > 2)
        line += QStringLiteral(" %1 frames").arg(request.framePaths.size());
    line += QStringLiteral(" %1 ms").arg(result.blendMs, 0, 'f', 3);
    if (request.verbose) {
        line += QStringLiteral(", decode %1 ms, encode %2 ms")
                    .arg(result.decodeMs, 0, 'f', 3)
                    .arg(result.encodeMs, 0, 'f', 3);
    }
    return line;
}

int RunBlend(const BlendRequest& request, engine::Executor& executor, std::FILE* out, std::FILE* errors)
{
    const qsizetype frames = request.framePaths.size();
    Progress progress(errors, !request.quiet && frames > FewFrames, QStringLiteral("frames"));
    progress.SetTotal(frames);
    QStringList warnings;
    const auto result = BlendFiles(request, executor, warnings, &progress);
    progress.Clear();
    for (const QString& warning : warnings)
        PrintError(errors, warning);
    if (!result) {
        PrintError(errors, result.error().message);
        return result.error().kind == pictures::FailureKind::Usage ? ExitUsage : ExitFailure;
    }
    std::FILE* reportStream = request.outPath == pictures::StandardStream ? errors : out;
    std::fputs((ReportLine(request, *result) + u'\n').toUtf8().constData(), reportStream);
    return EXIT_SUCCESS;
}

} // namespace cli
