// The five blend rules on one colour channel, and the plain loop that applies one of them to
// the cells of two spans: the reference the vector paths are tested against, and their fallback.
#pragma once

#include "pixels/PixelQuad.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pixels {

// n = t*S + b*(255 - S) wraps modulo 2^32 for strengths outside 0..255. Signed overflow is
// undefined behaviour, so the products and the sum are formed in uint32_t, where wrapping is
// defined, and only the finished sum becomes signed (a modular conversion since C++20) for
// the division, which truncates toward zero. The stored byte is the low 8 bits of the quotient.
constexpr std::uint8_t WeightedChannel(std::uint8_t base, std::uint8_t top, std::int32_t strength)
{
    const auto topWeight = static_cast<std::uint32_t>(strength);
    const std::uint32_t baseWeight = 255u - topWeight;
    const std::uint32_t sum = std::uint32_t{top} * topWeight + std::uint32_t{base} * baseWeight;
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(sum) / 255);
}

// WeightedChannel with its strength fixed, in the shape BlendCells takes.
struct WeightedRule {
    std::int32_t strength;

    constexpr std::uint8_t operator()(std::uint8_t base, std::uint8_t top) const
    {
        return WeightedChannel(base, top, strength);
    }
};

constexpr std::uint8_t AverageChannel(std::uint8_t base, std::uint8_t top)
{
    return static_cast<std::uint8_t>((std::uint32_t{base} + std::uint32_t{top}) >> 1);
}

constexpr std::uint8_t BrightenChannel(std::uint8_t base, std::uint8_t top)
{
    return std::max(base, top);
}

constexpr std::uint8_t DarkenChannel(std::uint8_t base, std::uint8_t top)
{
    return std::min(base, top);
}

constexpr std::uint8_t AdditiveChannel(std::uint8_t base, std::uint8_t top)
{
    return static_cast<std::uint8_t>(std::min(std::uint32_t{base} + std::uint32_t{top}, 255u));
}

// Applies `rule(base, top) -> base'` to Red, Green and Blue of every cell, in memory order;
// Reserved is neither read nor written.
template <class ChannelRule>
constexpr void BlendCells(std::span<PixelQuad> base, std::span<const PixelQuad> top, ChannelRule rule)
{
    assert(base.size() == top.size());
    for (std::size_t index = 0; index < base.size(); ++index) {
        PixelQuad& cell = base[index];
        const PixelQuad& over = top[index];
        cell.Red = rule(cell.Red, over.Red);
        cell.Green = rule(cell.Green, over.Green);
        cell.Blue = rule(cell.Blue, over.Blue);
    }
}

} // namespace pixels
