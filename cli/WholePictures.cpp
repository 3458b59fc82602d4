// Decoding costs tens of times what blending does, so frames are decoded two at a time, on two
// cores when the run has them, and gathered in order into what the mode keeps (the result of a
// fold, the sums of a mean, the colour planes of a median); two decoded frames are all that are
// ever held beside it.
#include "cli/WholePictures.h"

#include "cli/Messages.h"
#include "cli/Progress.h"

#include "engine/Bands.h"
#include "pictures/PictureCells.h"
#include "pictures/PictureReader.h"
#include "pixels/StackOperators.h"

#include <QColorSpace>
#include <QImage>
#include <QPoint>

#include <array>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <utility>

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

using pictures::Cells;

// The bytes a median of `frames` frames of `size` holds at once: three a pixel of every frame,
// the result, and the two frames being decoded; or nothing when that passes the largest number.
std::optional<std::int64_t> MedianMemory(qsizetype frames, QSize size)
{
    const std::int64_t cells = std::int64_t{size.width()} * std::int64_t{size.height()};
    const std::int64_t perCell = 3 * std::int64_t{frames} + 3 * std::int64_t{sizeof(pixels::PixelQuad)};
    if (cells > std::numeric_limits<std::int64_t>::max() / perCell)
        return std::nullopt;
    return cells * perCell;
}

// A median stack that would need more than --max-memory is refused from its first frame's header,
// before anything is decoded.
pictures::Expected<> CheckMedianMemory(const BlendRequest& request, QSize size)
{
    const auto needed = MedianMemory(request.framePaths.size(), size);
    if (needed && *needed <= request.maxMemory)
        return {};
    const QString amount =
        needed ? QStringLiteral("%1 bytes").arg(*needed) : QStringLiteral("more bytes than a 64-bit number holds");
    return pictures::Fail(pictures::FailureKind::TooLarge,
                          QStringLiteral("the median of %1 frames of %2 needs %3, more than --max-memory %4 allows")
                              .arg(request.framePaths.size())
                              .arg(SizeText(size), amount)
                              .arg(request.maxMemory));
}

// What the frames of a run are gathered into, as its mode asks. The first frame becomes the
// result, with its size, its fourth byte and its colour profile; every other frame is added in
// turn, and Finish puts the colours into the result. The work is split into bands of cells on the
// executor, which are independent in every mode.
class Accumulator {
public:
    Accumulator(const BlendRequest& request, engine::Executor& executor) : m_request(request), m_executor(executor) { }
    virtual ~Accumulator() = default;
    Accumulator(const Accumulator&) = delete;
    Accumulator& operator=(const Accumulator&) = delete;

    // Fails only when the memory for what the mode keeps cannot be had.
    virtual pictures::Expected<> Begin(QImage first) = 0;
    virtual void Add(const QImage& frame, qsizetype index) = 0;
    // Frames `index` and `index + 1`, decoded together.
    virtual void AddPair(const QImage& first, const QImage& second, qsizetype index)
    {
        Add(first, index);
        Add(second, index + 1);
    }
    virtual QImage Finish() = 0;

protected:
    // Runs `work(resultBand, frameBand, offset)` over bands of the result's cells and the same
    // cells of `frame` (of the result's size), `offset` being the band's first cell.
    template <class Work>
    void InBands(QImage& result, const QImage& frame, const Work& work)
    {
        const auto resultCells = Cells(result);
        engine::RunInBands(m_executor, resultCells, Cells(frame), m_request.threads,
                           [&](std::span<pixels::PixelQuad> resultBand, std::span<const pixels::PixelQuad> frameBand) {
                               work(resultBand, frameBand,
                                    static_cast<std::size_t>(resultBand.data() - resultCells.data()));
                           });
    }

    static pictures::Failure NoMemory(const char* what, QSize size)
    {
        return {pictures::FailureKind::OutOfMemory,
                QStringLiteral("not enough memory for the %1 of %2 pixels").arg(QLatin1String(what), SizeText(size))};
    }

    const BlendRequest& m_request;
    engine::Executor& m_executor;
};

// brighten, darken, additive and every pair: each frame blended into the result by the rule,
// TOP placed where --at puts it.
class FoldAccumulator final : public Accumulator {
public:
    using Accumulator::Accumulator;

    pictures::Expected<> Begin(QImage first) override
    {
        m_result = std::move(first);
        return {};
    }

    void Add(const QImage& frame, qsizetype) override
    {
        if (m_request.at && (*m_request.at != QPoint() || frame.size() != m_result.size()))
            AddPlaced(frame, *m_request.at);
        else
            engine::BlendInBands(m_executor, m_request.rule, Cells(m_result), Cells(frame), m_request.strength,
                                 m_request.threads);
    }

    QImage Finish() override { return std::move(m_result); }

private:
    // Blends the part of `top` that lies on the result when its top-left corner is at `at`, row
    // by row; the rest of the result passes unchanged, and the rest of `top` is cut off.
    void AddPlaced(const QImage& top, QPoint at)
    {
        const std::int64_t left = std::max<std::int64_t>(0, at.x());
        const std::int64_t right = std::min<std::int64_t>(m_result.width(), std::int64_t{at.x()} + top.width());
        const std::int64_t upper = std::max<std::int64_t>(0, at.y());
        const std::int64_t lower = std::min<std::int64_t>(m_result.height(), std::int64_t{at.y()} + top.height());
        if (left >= right || upper >= lower)
            return;
        const auto width = static_cast<std::size_t>(right - left);
        const auto rows = static_cast<std::size_t>(lower - upper);
        const std::size_t bands = std::min(rows, engine::BandCount(width * rows, m_request.threads));
        m_executor.Run(bands, [&](std::size_t band) {
            for (std::size_t row = rows * band / bands; row < rows * (band + 1) / bands; ++row) {
                const auto y = static_cast<int>(upper + static_cast<std::int64_t>(row));
                auto* base = reinterpret_cast<pixels::PixelQuad*>(m_result.scanLine(y)) + left;
                const auto* over = reinterpret_cast<const pixels::PixelQuad*>(top.constScanLine(y - at.y())) +
                                   (left - at.x());
                pixels::ApplyBlend(m_request.rule, {base, width}, {over, width}, m_request.strength);
            }
        });
    }

    QImage m_result;
};

// The mean of many frames: their colours summed in 32 bits a channel, divided at the end.
class MeanAccumulator final : public Accumulator {
public:
    using Accumulator::Accumulator;

    pictures::Expected<> Begin(QImage first) override
    {
        m_result = std::move(first);
        m_cells = Cells(m_result).size();
        m_sums.reset(new (std::nothrow) std::uint32_t[3 * m_cells]());
        if (!m_sums)
            return pictures::Fail(NoMemory("sums", m_result.size()));
        Add(m_result, 0);
        return {};
    }

    void Add(const QImage& frame, qsizetype) override
    {
        InBands(m_result, frame, [&](auto, std::span<const pixels::PixelQuad> frameBand, std::size_t offset) {
            pixels::AddToSums(frameBand, m_sums.get() + offset, m_cells);
        });
    }

    void AddPair(const QImage& first, const QImage& second, qsizetype) override
    {
        const auto secondCells = Cells(second);
        InBands(m_result, first, [&](auto, std::span<const pixels::PixelQuad> firstBand, std::size_t offset) {
            pixels::AddPairToSums(firstBand, secondCells.subspan(offset, firstBand.size()), m_sums.get() + offset,
                                  m_cells);
        });
    }

    QImage Finish() override
    {
        const auto frames = static_cast<std::uint32_t>(m_request.framePaths.size());
        InBands(m_result, m_result, [&](std::span<pixels::PixelQuad> resultBand, auto, std::size_t offset) {
            pixels::DivideSums(resultBand, m_sums.get() + offset, m_cells, frames);
        });
        return std::move(m_result);
    }

private:
    QImage m_result;
    std::size_t m_cells = 0;
    std::unique_ptr<std::uint32_t[]> m_sums;
};

// The median of many frames: every frame's blue, green and red kept as three planes of bytes,
// the middle values picked at the end.
class MedianAccumulator final : public Accumulator {
public:
    using Accumulator::Accumulator;

    pictures::Expected<> Begin(QImage first) override
    {
        m_result = std::move(first);
        m_cells = Cells(m_result).size();
        const auto frames = static_cast<std::size_t>(m_request.framePaths.size());
        m_planes.reset(new (std::nothrow) std::uint8_t[3 * frames * m_cells]);
        if (!m_planes)
            return pictures::Fail(NoMemory("colours of every frame", m_result.size()));
        Add(m_result, 0);
        return {};
    }

    void Add(const QImage& frame, qsizetype index) override
    {
        std::uint8_t* planes = m_planes.get() + 3 * static_cast<std::size_t>(index) * m_cells;
        InBands(m_result, frame, [&](auto, std::span<const pixels::PixelQuad> frameBand, std::size_t offset) {
            pixels::SplitChannels(frameBand, planes + offset, m_cells);
        });
    }

    QImage Finish() override
    {
        const auto frames = static_cast<std::size_t>(m_request.framePaths.size());
        InBands(m_result, m_result, [&](std::span<pixels::PixelQuad> resultBand, auto, std::size_t offset) {
            pixels::MedianOfPlanes(resultBand, m_planes.get() + offset, m_cells, frames);
        });
        return std::move(m_result);
    }

private:
    QImage m_result;
    std::size_t m_cells = 0;
    std::unique_ptr<std::uint8_t[]> m_planes;
};

std::unique_ptr<Accumulator> MakeAccumulator(const BlendRequest& request, engine::Executor& executor)
{
    switch (request.stack) {
    case Stack::Fold:
        return std::make_unique<FoldAccumulator>(request, executor);
    case Stack::Mean:
        return std::make_unique<MeanAccumulator>(request, executor);
    case Stack::Median:
        return std::make_unique<MedianAccumulator>(request, executor);
    }
    return nullptr;
}

} // namespace

pictures::Expected<BlendResult> WholeFiles(const BlendRequest& request, const pictures::WriteOptions& writeOptions,
                                           engine::Executor& executor, QStringList& warnings, Progress* progress,
                                           std::unique_ptr<pictures::OutputFile>* finishLater)
{
    const QStringList& paths = request.framePaths;
    const pictures::ReadLimits limits{request.maxPixels.value_or(pictures::DefaultMaxPixels)};
    const std::unique_ptr<Accumulator> accumulator = MakeAccumulator(request, executor);
    const auto start = Clock::now();
    Clock::duration blending{};
    QSize firstSize;
    for (qsizetype first = 0; first < paths.size(); first += 2) {
        const std::size_t count = first + 1 < paths.size() ? 2 : 1;
        std::array<std::optional<pictures::PictureInput>, 2> inputs;
        for (std::size_t slot = 0; slot < count; ++slot) {
            const qsizetype index = first + static_cast<qsizetype>(slot);
            auto opened = pictures::PictureInput::Open(paths[index], limits);
            if (!opened)
                return pictures::Fail(ReadFailure(paths[index], opened.error()));
            if (request.autoOrient)
                opened->TurnUpright();
            if (index == 0) {
                firstSize = opened->Size();
                if (const auto fits = pictures::CheckSizeFits(writeOptions.format, firstSize); !fits)
                    return pictures::Fail(WriteFailure(request.outPath, fits.error()));
                if (request.stack == Stack::Median)
                    TRY(CheckMedianMemory(request, firstSize));
            }
            TRY(CheckFrameSize(request, index, opened->Size(), firstSize));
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
            TRY(CheckFrameSize(request, index, decoded[slot]->size(), firstSize));
        }
        const auto blendStart = Clock::now();
        if (first == 0) {
            TRY(accumulator->Begin(*std::move(decoded[0])));
            if (count > 1)
                accumulator->Add(*decoded[1], 1);
        } else if (count > 1) {
            accumulator->AddPair(*decoded[0], *decoded[1], first);
        } else {
            accumulator->Add(*decoded[0], first);
        }
        blending += Clock::now() - blendStart;
        if (progress)
            progress->Update(first + static_cast<qsizetype>(count), 0);
    }
    const auto finishStart = Clock::now();
    QImage result = accumulator->Finish();
    if (request.strip)
        result.setColorSpace(QColorSpace());
    blending += Clock::now() - finishStart;

    BlendResult timings;
    timings.size = result.size();
    timings.blendMs = Milliseconds(blending).count();
    timings.decodeMs = Milliseconds(Clock::now() - start).count() - timings.blendMs;
    const auto encodeStart = Clock::now();
    if (const auto written = pictures::WritePicture(result, request.outPath, writeOptions, finishLater); !written)
        return pictures::Fail(WriteFailure(request.outPath, written.error()));
    timings.encodeMs = Milliseconds(Clock::now() - encodeStart).count();
    return timings;
}

const WholePath& WholePathEntries()
{
    static const WholePath entries{
        .blendFiles = &WholeFiles,
        .writeFormat = [](const QString& destination, const QString& requested) {
            return pictures::WriteFormat(destination, requested);
        },
        .capDecoderAllocation = &pictures::CapDecoderAllocation,
    };
    return entries;
}

} // namespace cli
