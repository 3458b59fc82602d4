// The pipeline's choice between its two paths, and what both share: the output's options, the
// frames' size check and the report.
#include "cli/Pipeline.h"

#include "cli/Messages.h"
#include "cli/Progress.h"
#include "cli/Streaming.h"
#include "cli/WholePath.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace cli {
namespace {

// Stacks up to this many frames pass too fast for a progress line to be of use.
constexpr qsizetype FewFrames = 4;

// Formats Qt's own image library always writes, known without loading it; others are asked of it.
constexpr std::array<std::string_view, 11> BuiltInFormats{"bmp", "cur", "ico", "jpeg", "jpg", "pbm",
                                                          "pgm", "png", "ppm", "xbm", "xpm"};

} // namespace

// A pair names BASE first, as its usage line does; a stack names the frame that differs from the
// first.
pictures::Expected<> CheckFrameSize(const BlendRequest& request, qsizetype index, QSize size, QSize firstSize)
{
    const QStringList& paths = request.framePaths;
    if (index == 0 || size == firstSize || request.at)
        return {};
    if (index == 1)
        return pictures::Fail(SizeMismatch(paths[0], firstSize, paths[1], size));
    return pictures::Fail(SizeMismatch(paths[index], size, paths[0], firstSize));
}

pictures::Expected<QByteArray> OutputFormat(const QString& destination, const QString& requested)
{
    QByteArray format = TRY(pictures::FormatName(destination, requested));
    const std::string_view name(format.constData(), static_cast<std::size_t>(format.size()));
    if (std::ranges::find(BuiltInFormats, name) != BuiltInFormats.end())
        return format;
    const WholePath* whole = TRY(LoadWholePath());
    return whole->writeFormat(destination, requested);
}

pictures::Expected<pictures::WriteOptions> OutputOptions(const BlendRequest& request)
{
    const auto format = OutputFormat(request.outPath, request.format);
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
                                           QStringList& warnings, Progress* progress,
                                           std::unique_ptr<pictures::OutputFile>* finishLater)
{
    pictures::WriteOptions writeOptions = TRY(OutputOptions(request));
    writeOptions.executor = &executor;
    writeOptions.threads = request.threads;
    if (request.framePaths.count(pictures::StandardStream) > 1) {
        return pictures::Fail(pictures::FailureKind::Usage,
                              QStringLiteral("standard input can be BASE or TOP, not both"));
    }
    if (auto streamed = StreamFiles(request, writeOptions, executor, progress, finishLater);
        streamed || streamed.error().kind != pictures::FailureKind::WholePicture)
        return streamed;
    // The frames the band-by-band path left need the whole-picture codecs, the first of them
    // at least.
    const auto whole = LoadWholePath();
    if (!whole)
        return pictures::Fail(ReadFailure(request.framePaths.front(), whole.error()));
    return (*whole)->blendFiles(request, writeOptions, executor, warnings, progress, finishLater);
}

QString ReportLine(const BlendRequest& request, const BlendResult& result)
{
    const std::string_view mode = ModeName(request);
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
    for (const QString& warning : request.quiet ? QStringList() : warnings)
        PrintError(errors, warning);
    if (!result) {
        PrintError(errors, result.error().message);
        return result.error().kind == pictures::FailureKind::Usage ? ExitUsage : ExitFailure;
    }
    if (request.quiet)
        return EXIT_SUCCESS;
    // The picture went to standard output, so the report goes to standard error; there, a
    // report that cannot be written has nowhere to be told, but it still fails the run.
    const bool toOutput = request.outPath != pictures::StandardStream;
    if (const int error = WriteReport(toOutput ? out : errors, ReportLine(request, *result) + u'\n'); error != 0) {
        if (toOutput)
            PrintError(errors, ReportFailure(error));
        return ExitFailure;
    }
    return EXIT_SUCCESS;
}

} // namespace cli
