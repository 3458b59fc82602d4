// Each band is read from every frame at once (on as many threads as the run has), folded or
// summed into the first frame's band, and handed to the writer, which deflates it on the same
// threads; only the bands, the writer's pieces and the codecs' own state are ever held.
#include "cli/Streaming.h"

#include "cli/Messages.h"
#include "cli/Progress.h"

#include "engine/Bands.h"
#include "pictures/RowStreams.h"
#include "pixels/StackOperators.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <vector>

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Each frame holds a band open, and an open file; beyond this many frames the whole-picture path,
// which holds two frames at a time, takes the stack.
constexpr qsizetype MaxStreamedFrames = 64;

// A median, a stack of more than 64 frames and TOP placed with --at are left to the whole-picture
// path.
bool Streams(const BlendRequest& request)
{
    if (request.stack == Stack::Median || request.framePaths.size() > MaxStreamedFrames)
        return false;
    // TOP placed with --at, of any size, is cut and placed by the whole-picture path.
    return !request.at;
}

pictures::Failure NoMemory()
{
    return {pictures::FailureKind::OutOfMemory, QStringLiteral("not enough memory for a band of rows")};
}

} // namespace

pictures::Expected<BlendResult> StreamFiles(const BlendRequest& request, const pictures::WriteOptions& writeOptions,
                                            engine::Executor& executor, Progress* progress,
                                            std::unique_ptr<pictures::OutputFile>* finishLater,
                                            std::size_t bandBytes)
{
    // A WholePicture failure is the signal BlendFiles takes to run the whole-picture path instead;
    // it is never shown as a failure of its own.
    if (!Streams(request))
        return pictures::Fail(pictures::FailureKind::WholePicture, {});
    const QStringList& paths = request.framePaths;
    const auto start = Clock::now();

    std::vector<std::unique_ptr<pictures::RowReader>> readers;
    QSize firstSize;
    for (qsizetype index = 0; index < paths.size(); ++index) {
        auto opened = pictures::OpenRows(paths[index], request.autoOrient);
        if (!opened) {
            // A reader that cannot go row by row hands the request on in the same way, so its
            // failure is passed on as it is rather than worded as a read failure.
            if (opened.error().kind == pictures::FailureKind::WholePicture)
                return pictures::Fail(std::move(opened).error());
            return pictures::Fail(ReadFailure(paths[index], opened.error()));
        }
        const pictures::RowsHeader& header = (*opened)->Header();
        const QSize size(header.width, header.height);
        // A limit given on the command line holds here too: the whole-picture path refuses the
        // picture from its header, in its own words.
        if (request.maxPixels && std::int64_t{header.width} * header.height > *request.maxPixels)
            return pictures::Fail(pictures::FailureKind::WholePicture, {});
        if (index == 0) {
            firstSize = size;
            // Only the first frame is checked against what the output format can hold, since every
            // later frame must match it in size.
            if (const auto fits = pictures::CheckSizeFits(writeOptions.format, size); !fits)
                return pictures::Fail(WriteFailure(request.outPath, fits.error()));
        }
        // A later frame of another size is refused from its header, before any band is read.
        TRY(CheckFrameSize(request, index, size, firstSize));
        readers.push_back(*std::move(opened));
    }

    // OUT takes the first frame's header, and so its colour profile unless --strip clears it.
    pictures::RowsHeader outHeader = readers.front()->Header();
    if (request.strip)
        outHeader.iccProfile.clear();
    auto writer = pictures::CreateRows(request.outPath, outHeader, writeOptions);
    if (!writer) {
        if (writer.error().kind == pictures::FailureKind::WholePicture)
            return pictures::Fail(std::move(writer).error());
        return pictures::Fail(WriteFailure(request.outPath, writer.error()));
    }

    const auto width = static_cast<std::size_t>(firstSize.width());
    const auto height = static_cast<std::size_t>(firstSize.height());
    // Rows per band are the band's byte budget divided by one row's bytes, at least one and at
    // most the height: a budget of 1,000,000 bytes with rows of 4,000 bytes gives 250 rows.
    const std::size_t bandRows = std::clamp<std::size_t>(bandBytes / (width * sizeof(pixels::PixelQuad)), 1, height);
    const std::size_t frames = readers.size();
    const bool mean = request.stack == Stack::Mean;
    // One band buffer for each frame, and for a mean three running sums for each pixel of a band.
    std::vector<std::vector<pixels::PixelQuad>> bands(frames);
    std::vector<std::uint32_t> sums;
    // A failed allocation becomes an OutOfMemory failure instead of an exception leaving the
    // function.
    try {
        for (auto& band : bands)
            band.resize(bandRows * width);
        if (mean)
            sums.resize(3 * bandRows * width);
    } catch (const std::bad_alloc&) {
        return pictures::Fail(NoMemory());
    }

    Clock::duration blending{};
    Clock::duration encoding{};
    // Each frame's read result has its own slot, so reads on several threads never write to the
    // same one.
    std::vector<pictures::Expected<>> reads(frames);
    for (std::size_t top = 0; top < height; top += bandRows) {
        // The last band may be shorter: a height of 1000 with 300 rows a band reads bands at 0,
        // 300, 600 and 900, the last of 100 rows.
        const std::size_t rows = std::min(bandRows, height - top);
        const std::size_t cells = rows * width;
        const auto read = [&](std::size_t frame) {
            reads[frame] = readers[frame]->Read(std::span(bands[frame]).first(cells));
        };
        // Reads run in parallel only with more than one thread and more than one frame.
        if (request.threads > 1 && frames > 1) {
            executor.Run(frames, read);
        } else {
            for (std::size_t frame = 0; frame < frames; ++frame)
                read(frame);
        }
        // Results are checked only after every read is done, in frame order, so the
        // lowest-numbered failing frame is the one reported.
        for (std::size_t frame = 0; frame < frames; ++frame) {
            if (!reads[frame]) {
                if (reads[frame].error().kind == pictures::FailureKind::WholePicture)
                    return pictures::Fail(std::move(reads[frame]).error());
                return pictures::Fail(ReadFailure(paths[static_cast<qsizetype>(frame)], reads[frame].error()));
            }
        }

        const auto blendStart = Clock::now();
        // The result is built in place in the first frame's band, which is what the writer then
        // takes.
        const std::span<pixels::PixelQuad> result = std::span(bands.front()).first(cells);
        if (mean) {
            const std::span<std::uint32_t> bandSums = std::span(sums).first(3 * cells);
            // The sums build up over a band, so they start again from zero for each one.
            std::fill(bandSums.begin(), bandSums.end(), 0U);
            engine::RunInBands(executor, result, result, request.threads,
                               [&](std::span<pixels::PixelQuad> part, std::span<const pixels::PixelQuad>) {
                                   // The part's distance from the start of the band picks the same
                                   // pixels in every frame's band and in the sums, the first frame
                                   // included.
                                   const auto offset = static_cast<std::size_t>(part.data() - result.data());
                                   for (const auto& band : bands)
                                       pixels::AddToSums(std::span(band).subspan(offset, part.size()),
                                                         bandSums.data() + offset, cells);
                                   pixels::DivideSums(part, bandSums.data() + offset, cells,
                                                      static_cast<std::uint32_t>(frames));
                               });
        } else {
            // Frames fold into the result one after the other, frame 1 first, so for a rule whose
            // order matters the result is that of a left-to-right fold.
            for (std::size_t frame = 1; frame < frames; ++frame)
                engine::BlendInBands(executor, request.rule, result, std::span(bands[frame]).first(cells),
                                     request.strength, request.threads);
        }
        const auto encodeStart = Clock::now();
        blending += encodeStart - blendStart;
        if (const auto written = (*writer)->Write(result); !written)
            return pictures::Fail(WriteFailure(request.outPath, written.error()));
        encoding += Clock::now() - encodeStart;
        // Frames are counted in proportion to the rows done: 3 frames with 500 of 1000 rows done
        // give 1, by whole-number division.
        if (progress)
            progress->Update(static_cast<std::int64_t>(frames * (top + rows) / height), 0);
    }

    // Each reader is finished only after the last band, so a fault in what follows the rows still
    // fails the run.
    for (std::size_t frame = 0; frame < frames; ++frame) {
        if (const auto finished = readers[frame]->Finish(); !finished) {
            if (finished.error().kind == pictures::FailureKind::WholePicture)
                return pictures::Fail(finished.error());
            return pictures::Fail(ReadFailure(paths[static_cast<qsizetype>(frame)], finished.error()));
        }
    }
    const auto finishStart = Clock::now();
    // With finishLater, OUT's flush and replacement go to the caller, and only the time to hand
    // them over counts as encoding.
    if (finishLater) {
        auto unfinished = (*writer)->FinishLater();
        if (!unfinished)
            return pictures::Fail(WriteFailure(request.outPath, unfinished.error()));
        *finishLater = *std::move(unfinished);
    } else if (const auto finished = (*writer)->Finish(); !finished) {
        return pictures::Fail(WriteFailure(request.outPath, finished.error()));
    }
    encoding += Clock::now() - finishStart;

    BlendResult timings;
    timings.size = firstSize;
    timings.blendMs = Milliseconds(blending).count();
    timings.encodeMs = Milliseconds(encoding).count();
    // Decoding is what remains of the whole time: opening, reading bands and setting up buffers.
    timings.decodeMs = Milliseconds(Clock::now() - start).count() - timings.blendMs - timings.encodeMs;
    return timings;
}

} // namespace cli
