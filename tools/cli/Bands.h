// Runs one blend rule over a large picture in bands, one per thread, so that every core
// streams its own part of memory; the blend operators themselves stay single-threaded.
#pragma once

#include "pixels/BlendOperators.h"

#include <cstdint>
#include <span>

namespace cli {

// Pictures of fewer cells run on the calling thread alone.
inline constexpr std::size_t BandingThreshold = 1'000'000;

// `threads` of 0 or 1 means no extra thread.
void BlendInBands(pixels::BlendRule rule, std::span<pixels::PixelQuad> base,
                  std::span<const pixels::PixelQuad> top, std::int32_t strength, unsigned threads);

} // namespace cli
