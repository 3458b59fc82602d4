// Splits a picture into per-thread bands that start on cache-line boundaries and runs them on
// the executor.
#include "engine/Bands.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

namespace engine {

namespace {

constexpr std::size_t CacheLineBytes = 64;
constexpr std::size_t CellsPerCacheLine = CacheLineBytes / sizeof(pixels::PixelQuad);

// The nearest cell at or before `index` whose address in `base` starts a cache line.
std::size_t CacheLineStart(std::span<pixels::PixelQuad> base, std::size_t index)
{
    const auto address = reinterpret_cast<std::uintptr_t>(base.data() + index);
    return index - std::min(index, (address % CacheLineBytes) / sizeof(pixels::PixelQuad));
}

} // namespace

std::size_t BandCount(std::size_t cells, unsigned threads)
{
    // With at least one cache line per band, moving each boundary back to a line start
    // (at most a line minus one cell) keeps every band non-empty.
    const std::size_t bands = std::min<std::size_t>(threads, cells / CellsPerCacheLine);
    return bands <= 1 || cells < BandingThreshold ? 1 : bands;
}

void RunInBands(Executor& executor, std::span<pixels::PixelQuad> base, std::span<const pixels::PixelQuad> top, unsigned threads,
                const BandWork& work)
{
    assert(base.size() == top.size());
    const std::size_t bands = BandCount(base.size(), threads);
    if (bands == 1) {
        work(base, top);
        return;
    }

    std::vector<std::size_t> starts(bands + 1);
    const std::size_t cellsPerBand = base.size() / bands;
    for (std::size_t band = 1; band < bands; ++band) {
        starts[band] = CacheLineStart(base, band * cellsPerBand);
    }
    starts[bands] = base.size();
    executor.Run(bands, [&](std::size_t band) {
        const std::size_t begin = starts[band];
        work(base.subspan(begin, starts[band + 1] - begin), top.subspan(begin, starts[band + 1] - begin));
    });
}

void BlendInBands(Executor& executor, pixels::BlendRule rule, std::span<pixels::PixelQuad> base, std::span<const pixels::PixelQuad> top,
                  std::int32_t strength, unsigned threads)
{
    RunInBands(executor, base, top, threads,
               [rule, strength](std::span<pixels::PixelQuad> baseBand, std::span<const pixels::PixelQuad> topBand) {
                   pixels::ApplyBlend(rule, baseBand, topBand, strength);
               });
}

} // namespace engine
