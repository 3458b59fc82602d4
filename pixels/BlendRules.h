// The blend rules on one colour channel, and the plain loop that applies one of them to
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

// The two-picture modes below give the same bytes as the functions of the same names in
// Pillow's ImageChops, with base as the first picture and top as the second. The divisions and
// their truncations were fixed by comparing every (base, top) pair with Pillow's output.

// b*t/255, truncated rather than rounded, as Pillow does: 254 * 1 gives 0, where rounding
// would give 1.
constexpr std::uint8_t MultiplyChannel(std::uint8_t base, std::uint8_t top)
{
    return static_cast<std::uint8_t>(std::uint32_t{base} * std::uint32_t{top} / 255u);
}

// 255 - (255-b)*(255-t)/255 with the same truncation: multiply on the inverted channels,
// inverted again, so screen rounds up where multiply rounds down.
constexpr std::uint8_t ScreenChannel(std::uint8_t base, std::uint8_t top)
{
    return static_cast<std::uint8_t>(
        255u - MultiplyChannel(static_cast<std::uint8_t>(255u - base), static_cast<std::uint8_t>(255u - top)));
}

// Multiply below the middle and screen above it, each at double strength, with `decider`
// choosing the half: b*t/127 while decider < 128, else 255 - (255-b)*(255-t)/127. Pillow
// divides by 127, not by the 127.5 of the textbook 2*b*t/255, so decider 127 with the other
// channel at 255 is already white; both quotients truncate, and neither leaves 0..255, since
// the factor on the decider's side is at most 127.
constexpr std::uint8_t DoubledChannel(std::uint8_t decider, std::uint8_t other)
{
    if (decider < 128) {
        return static_cast<std::uint8_t>(std::uint32_t{decider} * std::uint32_t{other} / 127u);
    }
    return static_cast<std::uint8_t>(255u - (255u - decider) * (255u - std::uint32_t{other}) / 127u);
}

// Overlay: the base decides the half.
constexpr std::uint8_t OverlayChannel(std::uint8_t base, std::uint8_t top)
{
    return DoubledChannel(base, top);
}

// Hard light is overlay with the pictures' roles swapped: the top decides the half.
constexpr std::uint8_t HardLightChannel(std::uint8_t base, std::uint8_t top)
{
    return DoubledChannel(top, base);
}

// The smooth soft light (1-b)*(b*t) + b*screen(b, t) on 0..1 values, in Pillow's integers:
// (255-b)*b*t / 65536 + b*screen(b, t) / 255, each part truncated on its own. The first
// part divides by 65536 where 255*255 would be exact, which darkens it by up to 1; the sum
// is at most 255 (b = 255 makes the first part 0 and the second screen(255, t) = 255).
constexpr std::uint8_t SoftLightChannel(std::uint8_t base, std::uint8_t top)
{
    const std::uint32_t darkPart = (255u - base) * std::uint32_t{base} * std::uint32_t{top} >> 16;
    const std::uint32_t lightPart = std::uint32_t{base} * ScreenChannel(base, top) / 255u;
    return static_cast<std::uint8_t>(darkPart + lightPart);
}

// |b - t|.
constexpr std::uint8_t DifferenceChannel(std::uint8_t base, std::uint8_t top)
{
    return static_cast<std::uint8_t>(base > top ? base - top : top - base);
}

// b - t, at least 0: Pillow's subtract at its default scale 1 and offset 0.
constexpr std::uint8_t SubtractChannel(std::uint8_t base, std::uint8_t top)
{
    return static_cast<std::uint8_t>(base > top ? base - top : 0);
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
