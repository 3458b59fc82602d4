// Splits a picture into per-thread bands that start on cache-line boundaries and runs them.
#include "tools/cli/Bands.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace cli {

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

void RunInBands(std::span<pixels::PixelQuad> base, std::span<const pixels::PixelQuad> top, unsigned threads,
                const BandWork& work)
{
    assert(base.size() == top.size());
    const std::size_t cells = base.size();
    // With at least one cache line per band, moving each boundary back to a line start
    // (at most a line minus one cell) keeps every band non-empty.
    const std::size_t bands = std::min<std::size_t>(threads, cells / CellsPerCacheLine);
    if (bands <= 1 || cells < BandingThreshold) {
        work(base, top);
        return;
    }

    const std::size_t cellsPerBand = cells / bands;
    std::vector<std::thread> workers;
    workers.reserve(bands - 1);
    std::size_t begin = 0;
    for (std::size_t band = 1; band < bands; ++band) {
        const std::size_t end = CacheLineStart(base, band * cellsPerBand);
        const auto baseBand = base.subspan(begin, end - begin);
        const auto topBand = top.subspan(begin, end - begin);
        try {
            workers.emplace_back(std::cref(work), baseBand, topBand);
        } catch (const std::system_error&) {
            // No thread to be had: the band is done all the same, only not in parallel.
            work(baseBand, topBand);
        }
        begin = end;
    }
    work(base.subspan(begin), top.subspan(begin));
    for (std::thread& worker : workers) {
        worker.join();
    }
}

void BlendInBands(pixels::BlendRule rule, std::span<pixels::PixelQuad> base,
                  std::span<const pixels::PixelQuad> top, std::int32_t strength, unsigned threads)
{
    RunInBands(base, top, threads,
               [rule, strength](std::span<pixels::PixelQuad> baseBand, std::span<const pixels::PixelQuad> topBand) {
                   pixels::ApplyBlend(rule, baseBand, topBand, strength);
               });
}

} // namespace cli
