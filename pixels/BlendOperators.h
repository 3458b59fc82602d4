// The blend rules. Each rewrites the colour channels of `base` in place from the same
// cell of `top`, leaves every Reserved byte alone, allocates nothing and cannot fail.
// They walk any run of cells in memory order, so callers may hand them whole grids, picture
// rows in either direction, or bands of a larger picture.
#pragma once

#include "pixels/PixelQuad.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pixels {

// The window's five rules, then the common two-picture modes.
enum class BlendRule {
    Weighted,
    Average,
    Brighten,
    Darken,
    Additive,
    Multiply,
    Screen,
    Overlay,
    SoftLight,
    HardLight,
    Difference,
    Subtract,
};

// The lower-case word that names `rule` wherever rules are chosen or reported in text.
constexpr std::string_view RuleName(BlendRule rule)
{
    switch (rule) {
    case BlendRule::Weighted:
        return "weighted";
    case BlendRule::Average:
        return "average";
    case BlendRule::Brighten:
        return "brighten";
    case BlendRule::Darken:
        return "darken";
    case BlendRule::Additive:
        return "additive";
    case BlendRule::Multiply:
        return "multiply";
    case BlendRule::Screen:
        return "screen";
    case BlendRule::Overlay:
        return "overlay";
    case BlendRule::SoftLight:
        return "soft-light";
    case BlendRule::HardLight:
        return "hard-light";
    case BlendRule::Difference:
        return "difference";
    case BlendRule::Subtract:
        return "subtract";
    }
    return {};
}

// Every rule, in the order the tool lists them: the window's five, then the common modes.
inline constexpr std::array AllRules{
    BlendRule::Weighted,  BlendRule::Average,   BlendRule::Brighten,   BlendRule::Darken,
    BlendRule::Additive,  BlendRule::Multiply,  BlendRule::Screen,     BlendRule::Overlay,
    BlendRule::SoftLight, BlendRule::HardLight, BlendRule::Difference, BlendRule::Subtract,
};

// The rule `name` names, as RuleName spells it.
constexpr std::optional<BlendRule> RuleNamed(std::string_view name)
{
    const auto* rule = std::find_if(AllRules.begin(), AllRules.end(),
                                    [&](BlendRule candidate) { return RuleName(candidate) == name; });
    return rule == AllRules.end() ? std::nullopt : std::optional(*rule);
}

// Whether `rule` may fold more than two pictures: those whose result does not depend on the
// order in which it meets them.
constexpr bool TakesManyFrames(BlendRule rule)
{
    switch (rule) {
    case BlendRule::Brighten:
    case BlendRule::Darken:
    case BlendRule::Additive:
        return true;
    case BlendRule::Weighted:
    case BlendRule::Average:
    case BlendRule::Multiply:
    case BlendRule::Screen:
    case BlendRule::Overlay:
    case BlendRule::SoftLight:
    case BlendRule::HardLight:
    case BlendRule::Difference:
    case BlendRule::Subtract:
        return false;
    }
    return false;
}

// `base` and `top` have the same number of cells.
void WeightedBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top, std::int32_t strength);
void AverageBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top);
void BrightenBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top);
void DarkenBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top);
void AdditiveBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top);
void MultiplyBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top);
void ScreenBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top);
void OverlayBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top);
void SoftLightBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top);
void HardLightBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top);
void DifferenceBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top);
void SubtractBlend(std::span<PixelQuad> base, std::span<const PixelQuad> top);

void ApplyBlend(BlendRule rule, std::span<PixelQuad> base, std::span<const PixelQuad> top, std::int32_t strength);

} // namespace pixels
