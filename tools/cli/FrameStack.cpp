// Decodes frames two at a time, one on a helper thread and one on the calling thread, and blends
// each into the result in order: decoding costs tens of times what blending does, so it is the
// part worth spreading over two cores, and two decoded frames are all that are ever held.
#include "tools/cli/FrameStack.h"

#include "tools/cli/Bands.h"
#include "tools/cli/BlendCommand.h"
#include "tools/cli/Progress.h"

#include "pictures/PictureReader.h"
#include "pictures/PictureWriter.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Frames up to this many pass too fast for a progress line to be of use.
constexpr qsizetype FewFrames = 4;

struct DecodedFrame {
    QImage picture;
    bool reducedDepth = false;
};

using Frame = std::variant<DecodedFrame, BlendFailure>;

// The frame at `path`, refused before it is decoded when its header tells another size than the
// first frame's, which is `firstPath`'s.
Frame ReadFrame(const QString& path, std::optional<QSize> size, const QString& firstPath,
                const pictures::ReadLimits& limits)
{
    auto input = pictures::PictureInput::Open(path, limits);
    if (const auto* error = std::get_if<pictures::ReadError>(&input))
        return ReadFailure(path, *error);
    const auto mismatch = [&](QSize other) {
        return BlendFailure{QStringLiteral("%1 is %2 but %3 is %4")
                                .arg(SourceName(path), SizeText(other), SourceName(firstPath), SizeText(*size))};
    };
    if (size && std::get<pictures::PictureInput>(input).Size() != *size)
        return mismatch(std::get<pictures::PictureInput>(input).Size());
    auto decoded = std::get<pictures::PictureInput>(input).Decode();
    if (const auto* error = std::get_if<pictures::ReadError>(&decoded))
        return ReadFailure(path, *error);
    // The header may have told a size the codec did not keep to.
    if (size && std::get<QImage>(decoded).size() != *size)
        return mismatch(std::get<QImage>(decoded).size());
    return DecodedFrame{std::get<QImage>(std::move(decoded)), std::get<pictures::PictureInput>(input).ReducedDepth()};
}

// The frame read on a thread of its own when one can be had, else right away.
std::future<Frame> ReadAhead(bool ownThread, const QString& path, QSize size, const QString& firstPath,
                             const pictures::ReadLimits& limits)
{
    if (ownThread) {
        try {
            return std::async(std::launch::async, ReadFrame, path, size, firstPath, limits);
        } catch (const std::system_error&) {
            // No thread to be had: the frame is read all the same, only not in parallel.
        }
    }
    std::promise<Frame> done;
    done.set_value(ReadFrame(path, size, firstPath, limits));
    return done.get_future();
}

} // namespace

int RunStack(const StackRequest& request, std::FILE* report, std::FILE* errors)
{
    const qsizetype frames = request.framePaths.size();
    Progress progress(errors, !request.quiet && frames > FewFrames, QStringLiteral("frames"));
    const auto fail = [&](const BlendFailure& failure) {
        progress.Clear();
        PrintError(errors, failure.message);
        return ExitFailure;
    };
    const auto output = OutputOptions(request.outPath, request.format, request.compression);
    if (const auto* failure = std::get_if<BlendFailure>(&output))
        return fail(*failure);

    const pictures::ReadLimits limits{request.maxPixels};
    const QString& firstPath = request.framePaths.constFirst();
    const auto start = Clock::now();
    const auto warnIfReduced = [&](const DecodedFrame& frame, const QString& path) {
        if (frame.reducedDepth) {
            progress.Clear();
            PrintError(errors, ReducedDepthWarning(path));
        }
    };
    Frame first = ReadFrame(firstPath, std::nullopt, firstPath, limits);
    if (const auto* failure = std::get_if<BlendFailure>(&first))
        return fail(*failure);
    warnIfReduced(std::get<DecodedFrame>(first), firstPath);
    QImage result = std::move(std::get<DecodedFrame>(first).picture);
    const std::span<pixels::PixelQuad> resultCells = Cells(result);

    progress.SetTotal(frames);
    progress.Update(1, 0);
    Clock::duration blending{};
    const auto blendFrame = [&](Frame frame, qsizetype index) -> std::optional<BlendFailure> {
        if (const auto* failure = std::get_if<BlendFailure>(&frame))
            return *failure;
        const DecodedFrame& decoded = std::get<DecodedFrame>(frame);
        warnIfReduced(decoded, request.framePaths[index]);
        const auto blendStart = Clock::now();
        BlendInBands(request.rule, resultCells, Cells(decoded.picture), 0, request.threads);
        blending += Clock::now() - blendStart;
        progress.Update(index + 1, 0);
        return std::nullopt;
    };
    for (qsizetype index = 1; index < frames; index += 2) {
        const bool pair = index + 1 < frames;
        std::future<Frame> ahead =
            ReadAhead(pair && request.threads > 1, request.framePaths[index], result.size(), firstPath, limits);
        Frame second = pair ? ReadFrame(request.framePaths[index + 1], result.size(), firstPath, limits) : Frame{};
        if (auto failure = blendFrame(ahead.get(), index))
            return fail(*failure);
        if (pair) {
            if (auto failure = blendFrame(std::move(second), index + 1))
                return fail(*failure);
        }
    }
    progress.Clear();
    const double blendMs = Milliseconds(blending).count();
    const double decodeMs = Milliseconds(Clock::now() - start).count() - blendMs;

    const auto encodeStart = Clock::now();
    if (const auto error = pictures::WritePicture(result, request.outPath, std::get<pictures::WriteOptions>(output)))
        return fail(WriteFailure(request.outPath, *error));
    const std::string_view mode = pixels::RuleName(request.rule);
    QString line = QStringLiteral("%1 %2 %3 frames %4 ms")
                       .arg(QLatin1String(mode.data(), static_cast<qsizetype>(mode.size())), SizeText(result.size()))
                       .arg(frames)
                       .arg(blendMs, 0, 'f', 3);
    if (request.verbose) {
        line += QStringLiteral(", decode %1 ms, encode %2 ms")
                    .arg(decodeMs, 0, 'f', 3)
                    .arg(Milliseconds(Clock::now() - encodeStart).count(), 0, 'f', 3);
    }
    // Standard output may be carrying the picture itself.
    std::fputs((line + u'\n').toUtf8().constData(), request.outPath == pictures::StandardStream ? errors : report);
    return EXIT_SUCCESS;
}

} // namespace cli
