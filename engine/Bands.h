// Runs one blend rule over a large picture in bands, one per thread, so that every core
// streams its own part of memory; the blend operators themselves stay single-threaded.
#pragma once

#include "engine/Executor.h"
#include "pixels/BlendOperators.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace engine {

// Pictures of fewer cells run on the calling thread alone.
inline constexpr std::size_t BandingThreshold = 1'000'000;

// One band's share of the work, the same function for every band.
using BandWork = std::function<void(std::span<pixels::PixelQuad> base, std::span<const pixels::PixelQuad> top)>;

// The number of bands, and so of threads, a picture of `cells` cells is run in when `threads`
// are asked for: 1 below BandingThreshold cells or for `threads` of 0 or 1.
std::size_t BandCount(std::size_t cells, unsigned threads);

// Splits base and top (of one size) into BandCount contiguous bands, every band after the first
// starting on a 64-byte boundary of `base` so that no two threads write to one cache line, and
// runs `work` on every band, on the calling thread and the executor's threads, and returns
// when all are done. A single band runs on the calling thread alone.
void RunInBands(Executor& executor, std::span<pixels::PixelQuad> base, std::span<const pixels::PixelQuad> top, unsigned threads,
                const BandWork& work);

// RunInBands with the blend rule as the work.
void BlendInBands(Executor& executor, pixels::BlendRule rule, std::span<pixels::PixelQuad> base, std::span<const pixels::PixelQuad> top,
                  std::int32_t strength, unsigned threads);

} // namespace engine
