// Runs one blend rule over a large picture in bands, one per thread, so that every core
// streams its own part of memory; the blend operators themselves stay single-threaded.
#pragma once

#include "pixels/BlendOperators.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace cli {

// Pictures of fewer cells run on the calling thread alone.
inline constexpr std::size_t BandingThreshold = 1'000'000;

// One band's share of the work, the same function for every band.
using BandWork = std::function<void(std::span<pixels::PixelQuad> base, std::span<const pixels::PixelQuad> top)>;

// Splits base and top (of one size) into `threads` contiguous bands, every band after the first
// starting on a 64-byte boundary of `base` so that no two threads write to one cache line, and
// runs `work` on every band: one on the calling thread, each other one on a thread of its own,
// and returns when all are done. Pictures below BandingThreshold cells, or `threads` of 0 or 1,
// make one band on the calling thread.
void RunInBands(std::span<pixels::PixelQuad> base, std::span<const pixels::PixelQuad> top, unsigned threads,
                const BandWork& work);

// RunInBands with the blend rule as the work.
void BlendInBands(pixels::BlendRule rule, std::span<pixels::PixelQuad> base,
                  std::span<const pixels::PixelQuad> top, std::int32_t strength, unsigned threads);

} // namespace cli
