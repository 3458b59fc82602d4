// Helpers shared by the tests of the blend operators, the banded run and the window: the scalar
// rule by its name, random cells, the rules as test rows, and a comparison of cell runs that
// names the first cell that differs.
#pragma once

#include "pixels/BlendOperators.h"
#include "pixels/BlendRules.h"
#include "pixels/PixelQuad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace testsupport {

// The scalar rule of `rule` on one colour channel.
inline std::uint8_t ScalarChannel(pixels::BlendRule rule, std::uint8_t base, std::uint8_t top, std::int32_t strength)
{
    switch (rule) {
    case pixels::BlendRule::Weighted:
        return pixels::WeightedChannel(base, top, strength);
    case pixels::BlendRule::Average:
        return pixels::AverageChannel(base, top);
    case pixels::BlendRule::Brighten:
        return pixels::BrightenChannel(base, top);
    case pixels::BlendRule::Darken:
        return pixels::DarkenChannel(base, top);
    case pixels::BlendRule::Additive:
        return pixels::AdditiveChannel(base, top);
    case pixels::BlendRule::Multiply:
        return pixels::MultiplyChannel(base, top);
    case pixels::BlendRule::Screen:
        return pixels::ScreenChannel(base, top);
    case pixels::BlendRule::Overlay:
        return pixels::OverlayChannel(base, top);
    case pixels::BlendRule::SoftLight:
        return pixels::SoftLightChannel(base, top);
    case pixels::BlendRule::HardLight:
        return pixels::HardLightChannel(base, top);
    case pixels::BlendRule::Difference:
        return pixels::DifferenceChannel(base, top);
    case pixels::BlendRule::Subtract:
        return pixels::SubtractChannel(base, top);
    }
    return 0;
}

// One colour channel of each rule written out plainly in wide integers, independent of the
// scalar rules: the reference for them and for the tool's output.
inline int WideIntegerChannel(pixels::BlendRule rule, int base, int top, std::int32_t strength)
{
    switch (rule) {
    case pixels::BlendRule::Weighted: {
        // Exact in 64 bits, then reduced to the signed 32 bits the rule wraps in.
        const std::int64_t exact = std::int64_t{top} * strength + std::int64_t{base} * (255 - std::int64_t{strength});
        const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(exact));
        return static_cast<int>(static_cast<std::uint32_t>(wrapped / 255) & 0xFFu);
    }
    case pixels::BlendRule::Average:
        return (base + top) / 2;
    case pixels::BlendRule::Brighten:
        return std::max(base, top);
    case pixels::BlendRule::Darken:
        return std::min(base, top);
    case pixels::BlendRule::Additive:
        return std::min(255, base + top);
    case pixels::BlendRule::Multiply:
        return base * top / 255;
    case pixels::BlendRule::Screen:
        return 255 - (255 - base) * (255 - top) / 255;
    case pixels::BlendRule::Overlay:
        return base < 128 ? 2 * base * top / 254 : 255 - 2 * (255 - base) * (255 - top) / 254;
    case pixels::BlendRule::HardLight:
        return top < 128 ? 2 * base * top / 254 : 255 - 2 * (255 - base) * (255 - top) / 254;
    case pixels::BlendRule::SoftLight: {
        const int screen = 255 - (255 - base) * (255 - top) / 255;
        return (255 - base) * base * top / 65536 + base * screen / 255;
    }
    case pixels::BlendRule::Difference:
        return std::abs(base - top);
    case pixels::BlendRule::Subtract:
        return std::max(0, base - top);
    }
    return -1;
}

inline std::vector<pixels::PixelQuad> RandomCells(std::size_t count, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<pixels::PixelQuad> cells(count);
    for (pixels::PixelQuad& cell : cells) {
        const auto bits = static_cast<std::uint32_t>(generator());
        std::memcpy(&cell, &bits, sizeof(cell));
    }
    return cells;
}

inline std::string Describe(const pixels::PixelQuad& cell)
{
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "B%d G%d R%d X%d", cell.Blue, cell.Green, cell.Red, cell.Reserved);
    return text.data();
}

// Compares cell by cell and stops at the first difference, which it names with its inputs.
inline void ExpectSameCells(std::span<const pixels::PixelQuad> actual, std::span<const pixels::PixelQuad> expected,
                            std::span<const pixels::PixelQuad> base, std::span<const pixels::PixelQuad> top)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t index = 0; index < actual.size(); ++index) {
        if (actual[index] != expected[index]) {
            ADD_FAILURE() << "cell " << index << " of " << actual.size() << ": base " << Describe(base[index])
                          << ", top " << Describe(top[index]) << " gave " << Describe(actual[index]) << ", expected "
                          << Describe(expected[index]);
            return;
        }
    }
}

struct RuleCase {
    pixels::BlendRule rule;
    std::int32_t strength;
};

inline std::string Describe(const RuleCase& ruleCase)
{
    return std::string(pixels::RuleName(ruleCase.rule)) + " strength " + std::to_string(ruleCase.strength);
}

// Each rule once, the weighted one on both of its paths.
inline constexpr RuleCase EveryPath[] = {
    {pixels::BlendRule::Weighted, 127}, {pixels::BlendRule::Weighted, -300}, {pixels::BlendRule::Average, 0},
    {pixels::BlendRule::Brighten, 0},   {pixels::BlendRule::Darken, 0},      {pixels::BlendRule::Additive, 0},
    {pixels::BlendRule::Multiply, 0},   {pixels::BlendRule::Screen, 0},      {pixels::BlendRule::Overlay, 0},
    {pixels::BlendRule::SoftLight, 0},  {pixels::BlendRule::HardLight, 0},   {pixels::BlendRule::Difference, 0},
    {pixels::BlendRule::Subtract, 0},
};

} // namespace testsupport
